#pragma once
// Settles a period: one transaction in which every loan in scope goes through
// the module and what the calls leave is kept.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "checks/load.hpp"
#include "host/runtime.hpp"
#include "ledger/discard.hpp"
#include "ledger/period_order.hpp"
#include "run/module.hpp"
#include "store/database.hpp"

namespace app {

struct SettleOptions {
  std::string period;
  std::string type;                // GLO:STRING
  std::optional<host::Date> date;  // GLO:F_ID; the period's end when absent
  Selection selection;
  std::map<std::string, std::string, std::less<>> settings;  // --set
  bool progress = true;
  bool dry_run = false;  // settle and report, then roll everything back
  // Told the run's heading (all of RunReport but its loans) before the first
  // call, then each loan's result as it is settled: a report made as the run
  // goes need not hold the loans.
  std::function<void(const struct RunReport&)> on_start;
  std::function<void(const struct LoanResult&)> on_loan;
  // Given the report before the run is committed, so that a report that
  // cannot be delivered (it throws) leaves nothing of the run.
  std::function<void(const struct RunReport&)> deliver;
  // Whether RunReport::loans holds every loan's result.
  bool keep_loans = true;
  bool integrity_check = true;  // SQLite's quick_check before the run
};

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
  std::vector<LoanResult> loans;  // when SettleOptions::keep_loans
  int decimals = 2;  // of the booked amounts
  bool dry_run = false;
};

// Throws Failure: bad input (nothing written), stopped (nothing written),
// busy, or another failure (nothing written). A dry run writes nothing either.
RunReport settle(store::Database& db, const Module& module, const SettleOptions& options);

}  // namespace app
