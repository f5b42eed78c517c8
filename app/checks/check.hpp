#pragma once
// pgdta check: every check a settle makes before its first call, with every
// problem listed, and nothing written.
#include <optional>
#include <string>
#include <vector>

#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "ledger/period_order.hpp"
#include "store/database.hpp"

namespace app {

struct CheckReport {
  std::vector<std::string> periods;   // those checked
  std::vector<std::string> damage;    // what quick_check found
  // Loans whose kept booked capital differs from their postings (damage too).
  std::vector<std::string> capital_differences;
  std::vector<std::string> refusals;  // what would stop a settle before its records are read
  std::vector<Problem> problems;      // records that fail the checks, each once
  std::vector<Problem> never_deducted;  // loans no run ever deducts: named, the status is not changed by them
  // Without a period: why settle would refuse each period left unchecked.
  std::vector<Refusal> out_of_order;
};

// Checks the database as `pgdta settle --period P` would, for `period`, or for
// every period without a closed run that settle would take now when none is
// given (the others are named, with why settle would refuse them; when there
// are only such periods, that is bad input). The checks run in a
// transaction that is rolled back, so that they see the period as a settle
// would after undoing its unclosed run.
CheckReport check_database(store::Database& db, const std::optional<std::string>& period);

// done when a settle would start; damaged, or bad input.
Exit status_of(const CheckReport& report);

// The report for people: what was checked and every problem found.
std::string describe(const CheckReport& report, const std::string& path);

}  // namespace app
