#pragma once
// A loan's arrears: the interest its closed runs did not deduct (SHORTFALL's
// INTERES_SHORT) less the arrears its closed runs recovered (postings of role
// A). Interest short is owed, not added to the balance; a later run recovers
// it first, under a role of its own, so that it counts neither as interest
// nor as capital.
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/run_state.hpp"

namespace app {

// The role of a posting that recovers arrears of interest.
inline constexpr std::string_view kArrearsRole = "A";

// The arrears of the loan whose key is the SQL expression `loan`, unrounded;
// with `as_of_parameter`, only the closed runs of periods ending on or
// before the ISO date in that parameter count.
inline std::string arrears_of(std::string_view loan, std::optional<int> as_of_parameter = std::nullopt) {
  const std::string as_of =
      as_of_parameter
          ? fmt::format(" AND (SELECT C.F_Fin FROM CPR C WHERE C.ID = R.CPR_ID) <= ?{}", *as_of_parameter)
          : std::string();
  return fmt::format(
      "(COALESCE((SELECT sum(S.INTERES_SHORT) FROM SHORTFALL S JOIN RUN R ON R.ID = S.RUN_ID "
      "WHERE {0}{1} AND S.N_PRESTAMO = {2}), 0.0) "
      "- COALESCE((SELECT sum(T.BOOKED) FROM RUN R CROSS JOIN TAB_N T "
      "WHERE T.RUN_ID = R.ID AND {0}{1} AND T.ROLE = '{3}' AND T.N_PRESTAMO = {2}), 0.0))",
      store::closed_run("R"), as_of, loan, kArrearsRole);
}

}  // namespace app
