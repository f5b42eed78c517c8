#pragma once
// Marking a period deliberately not deducted: a run of its own, closed and
// skipped, with no postings and no results. It counts as closed for the
// order rules and moves no loan's last deduction; reopen removes it.
#include <cstdint>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace app {

struct SkipReport {
  std::int64_t run = 0;
  std::string last_day;  // the period's F_Fin
  // Earlier periods of its payroll type that can never be settled now.
  std::vector<std::string> passed_over;
};

// Skips the period, with `reason` kept in RUN.NOTE. Refused (bad input,
// nothing written) when the period has a closed or skipped run or an
// unclosed ordinary run, when a later period of its payroll type is closed
// or skipped, or when the order rules would refuse to close it.
SkipReport skip_period(store::Database& db, const std::string& period, const std::string& reason);

}  // namespace app
