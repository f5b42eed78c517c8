#pragma once
// A loan's balance, the one rule both stores compute: its amount less the
// booked capital parts (role K) of its closed runs, whatever their concept
// code, less the amounts written off and prepaid and plus those lent (EVT), rounded to the booked
// decimals so that no binary residue of the sum is owed. Open, discarded and
// recompute runs leave it as it was; a skipped period's run is closed but
// posts nothing. A write-off is recorded only once every period before its
// date is closed, and no run deducts the loan after it, so the balance less
// it is the balance from its date on; so is a prepayment, refused on the
// same terms. As of a day, only the closed runs of periods ending on or
// before it, and the events dated on or before it, count.
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/event_kind.hpp"
#include "store/run_state.hpp"

namespace store {

// The balance of the loan in MSP as an SQL expression, the decimals in
// parameter number `decimals_parameter`. `rounding` is the dialect's
// spelling of rounding value {0} to the places in parameter number {1}.
// With `as_of_parameter`, the balance on the ISO date in that parameter.
inline std::string balance_of_msp(int decimals_parameter, std::string_view rounding,
                                  std::optional<int> as_of_parameter = std::nullopt) {
  const std::string as_of =
      as_of_parameter
          ? fmt::format(" AND (SELECT C.F_Fin FROM CPR C WHERE C.ID = R.CPR_ID) <= ?{}", *as_of_parameter)
          : std::string();
  const std::string written_off_by =
      as_of_parameter ? fmt::format(" AND E.F_EVT <= ?{}", *as_of_parameter) : std::string();
  const std::string value = fmt::format(
      "MSP.MONTO - COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID "
      "WHERE {0}{1} AND T.ROLE = 'K' AND T.N_PRESTAMO = MSP.N_PRESTAMO), 0.0) "
      "- COALESCE((SELECT sum(CASE WHEN E.KIND = '{5}' THEN -E.AMOUNT ELSE E.AMOUNT END) FROM EVT E "
      "WHERE E.KIND IN ('{2}', '{3}', '{4}', '{5}') AND E.N_PRESTAMO = MSP.N_PRESTAMO{6}), 0.0)",
      closed_run("R"), as_of, kWriteOffEvent, kPayTermEvent, kPayInstallmentEvent, kLendEvent, written_off_by);
  return fmt::format(fmt::runtime(rounding), value, decimals_parameter);
}

}  // namespace store
