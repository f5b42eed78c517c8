#pragma once
#include <cstdint>
#include <string>

#include "store/database.hpp"

namespace app {

struct CloseReport {
  std::int64_t run = 0;
  std::string last_day;    // the period's F_Fin
  std::int64_t loans = 0;  // loans whose last deduction moved to it
};

// Closes the period's latest run: its capital postings count in the balances
// from now on, and each loan with an entry in it gets F_ULT_DSCTO = F_Fin
// (its date before is kept in RESULT.PREV_F_ULT_DSCTO, for reopen). With
// `integrity_check`, SQLite's quick_check runs first.
CloseReport close_period(store::Database& db, const std::string& period, bool integrity_check = true);

}  // namespace app
