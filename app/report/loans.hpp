#pragma once
// Where each loan stands: its amount and balance, what its last deduction
// took, its stored installment and rate, how many installments were posted,
// the date of its last deduction, its status.
#include <cstdint>
#include <functional>
#include <memory>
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

// The loans selected (every loan when the selection is empty), by employee,
// then loan, each handed to `loan` as it is read; `decimals` first gets the
// places money is booked to. A loan or employee named that is not in MSP is
// bad input, found after the loans before it were handed on.
void read_loan_standings(store::Database& db, const Selection& selection, const std::function<void(int)>& decimals,
                         const std::function<void(const LoanStanding&)>& loan);

// The report as the loans come: a table with totals, or the same rows as csv
// or json, handed to a sink in pieces.
class LoansWriter {
 public:
  LoansWriter(Format format, Sink out);
  LoansWriter(const LoansWriter&) = delete;
  LoansWriter& operator=(const LoansWriter&) = delete;
  ~LoansWriter();

  void begin(int decimals);
  void loan(const LoanStanding& loan);
  // The totals; the sink has every piece when it returns.
  void end();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace app
