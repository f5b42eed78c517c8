#pragma once
// What a run did: its heading and each loan's result, as settle returns them
// and the reports show them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/problem.hpp"
#include "host/runtime.hpp"

namespace app {

struct LoanResult {
  std::string employee;
  std::string loan;
  std::optional<bool> due;  // unknown when the loan had no rate to compute with
  bool rewritten = false;
  double installment = 0.0;  // MSP.CUOTA after the call
  double rate = 0.0;         // MSP.TASA after the call
  double interest = 0.0;     // posted, booked
  double capital = 0.0;      // posted, booked
  double balance = 0.0;      // outstanding before the run, booked
  std::int64_t entries = 0;
  std::optional<std::int32_t> paid;  // GLO:NUMERO in a run of type C
  bool started = true;  // false: the period ends before F_INICIO, and the loan was not called
  bool held = false;         // held in the period (ledger/events.hpp): not called
  bool written_off = false;  // written off by the period's end: not called
  double arrears = 0.0;      // arrears of interest recovered, booked (ledger/arrears.hpp)
  // What was due and what of it was short, when arrears were due or a limit
  // (ledger/short_pay.hpp) cut the deduction; booked.
  struct Shortfall {
    double arrears = 0.0;
    double interest = 0.0;
    double capital = 0.0;
    double arrears_short = 0.0;
    double interest_short = 0.0;
    double capital_short = 0.0;
  };
  std::optional<Shortfall> shortfall;
};

struct RunReport {
  std::int64_t run = 0;
  std::string period;
  std::string type;
  host::Date date = 0;
  std::optional<std::int64_t> replaced;  // the unclosed run this one replaced
  bool batch = false;  // settled into the period's unclosed run, whose other loans it keeps
  std::vector<std::string> kept;  // loans the run rewrote before, changed since: left as they were
  // The loans of the period's payroll type, and how many of them the run
  // holds once settled.
  std::string payroll;
  std::int64_t payroll_loans = 0;
  std::int64_t run_loans = 0;
  std::vector<Problem> never_deducted;  // loans in scope that no run ever deducts
  std::size_t limited = 0;  // employees whose deductions a limit caps
  // Limits given on the command line over an employee's row of DEDUCTIBLE.
  std::vector<std::string> limits_over_table;
  std::vector<LoanResult> loans;  // when SettleOptions::keep_loans
  int decimals = 2;  // of the booked amounts
  bool dry_run = false;
};

}  // namespace app
