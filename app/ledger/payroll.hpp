#pragma once
// A loan belongs to one payroll type, the one its deductions are made in:
// MSP.TNM_ID, or, while that is empty, the only type of TNM. Periods of one
// payroll type are settled and closed in the order they end; periods of
// different types never hold each other back.
#include <cstdint>
#include <string>
#include <string_view>

#include "store/database.hpp"

namespace app {

// The payroll type of the loan in the MSP row named `msp` (a table or its
// alias), trailing blanks aside, as an SQL expression; NULL when the loan has
// none and TNM has several types (or none).
std::string loan_payroll(std::string_view msp = "MSP");

// The payroll type of period `period` (CPR.TNM_ID, trailing blanks aside);
// bad input when there is no such period.
std::string period_payroll(store::Database& db, const std::string& period);

// How many loans payroll type `payroll` has, and how many of them run `run`
// holds.
struct Coverage {
  std::int64_t payroll_loans = 0;
  std::int64_t in_run = 0;
};
Coverage run_coverage(store::Database& db, const std::string& payroll, std::int64_t run);

}  // namespace app
