#pragma once
// A loan's balance, the one rule both stores compute: its amount less the
// booked capital parts (role K) of its closed runs, whatever their concept
// code, and less the amounts written off (EVT), rounded to the booked
// decimals so that no binary residue of the sum is owed. Open, discarded and
// recompute runs leave it as it was; a skipped period's run is closed but
// posts nothing. A write-off is recorded only once every period before its
// date is closed, and no run deducts the loan after it, so the balance less
// it is the balance from its date on.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/event_kind.hpp"
#include "store/run_state.hpp"

namespace store {

// The balance of the loan in MSP as an SQL expression, the decimals in
// parameter number `decimals_parameter`. `rounding` is the dialect's
// spelling of rounding value {0} to the places in parameter number {1}.
inline std::string balance_of_msp(int decimals_parameter, std::string_view rounding) {
  const std::string value = fmt::format(
      "MSP.MONTO - COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID "
      "WHERE {} AND T.ROLE = 'K' AND T.N_PRESTAMO = MSP.N_PRESTAMO), 0.0) "
      "- COALESCE((SELECT sum(E.AMOUNT) FROM EVT E WHERE E.KIND = '{}' AND E.N_PRESTAMO = MSP.N_PRESTAMO), 0.0)",
      closed_run("R"), kWriteOffEvent);
  return fmt::format(fmt::runtime(rounding), value, decimals_parameter);
}

}  // namespace store
