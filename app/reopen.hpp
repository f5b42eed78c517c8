#pragma once
// Undoing the close of a period: its run is open again, its capital stops
// counting in the balances, and its loans' last deductions go back.
#include <cstdint>
#include <string>

#include "store/database.hpp"

namespace app {

struct ReopenReport {
  std::int64_t run = 0;
  std::string last_day;    // the period's F_Fin
  std::int64_t loans = 0;  // loans whose F_ULT_DSCTO went back
};

// Reopens the period's closed run. Refuses (bad input, nothing written) when
// the period has no closed run, when the run was closed by a version of pgdta
// that did not keep the loans' dates from before the close, when a later
// period has a closed run (the order rules would break), or when a later
// period has a run of its own for a loan of this run, which was settled on
// the balance this run left.
ReopenReport reopen_period(store::Database& db, const std::string& period);

}  // namespace app
