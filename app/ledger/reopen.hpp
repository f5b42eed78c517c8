#pragma once
// Undoing the close of a period: its run is open again, its capital stops
// counting in the balances, and its loans' last deductions go back. For a
// skipped period, undoing the skip.
#include <cstdint>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace app {

struct ReopenReport {
  std::int64_t run = 0;
  std::string last_day;    // the period's F_Fin
  bool skipped = false;    // the run was the mark of a skipped period, now removed
  std::int64_t loans = 0;  // loans whose F_ULT_DSCTO went back
  // Loans whose F_ULT_DSCTO is no longer the date the close wrote (a
  // correction by hand): they keep it.
  std::vector<std::string> kept;
};

// Reopens the period's closed run, or removes the run that marks it skipped.
// Refuses (bad input, nothing written) when the period has no closed run,
// when a later period of its payroll type is closed or skipped (the order
// rules would break), when the run was closed by a version of pgdta that did
// not keep the loans' dates from before the close, or when a later period
// has a run of its own for a loan of this run, which was settled on the
// balance this run left.
ReopenReport reopen_period(store::Database& db, const std::string& period);

}  // namespace app
