#pragma once
// Where each loan stands: its amount and balance, what its last deduction
// took, its stored installment and rate, how many installments were posted,
// the date of its last deduction, its status.
#include <cstdint>
#include <string>
#include <vector>

#include "base/loan_selection.hpp"
#include "host/runtime.hpp"
#include "report/report.hpp"
#include "store/database.hpp"

namespace app {

struct LoanStanding {
  std::string employee;
  std::string loan;
  double amount = 0.0;
  double balance = 0.0;      // MONTO less the booked capital of closed runs
  double last_deducted = 0.0;         // interest + capital of its latest closed run with postings, booked
  double computed_installment = 0.0;  // MSP.CUOTA, booked: not what is deducted
  double rate = 0.0;         // MSP.TASA
  std::int64_t posted = 0;   // closed runs with a posting for the loan
  host::Date last_deduction = 0;
  std::string status;  // "active", "paid off", "not started" or "written off"
};

struct LoansReport {
  int decimals = 2;
  std::vector<LoanStanding> loans;  // by employee, then loan
};

// The loans selected (every loan when the selection is empty). A loan or
// employee named that is not in MSP is bad input.
LoansReport loan_standings(store::Database& db, const Selection& selection);

std::string render(const LoansReport& report, Format format);

}  // namespace app
