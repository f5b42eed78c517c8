#pragma once
// Settles a period: one transaction in which every loan in scope goes through
// the module and what the calls leave is kept.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/loan_selection.hpp"
#include "host/runtime.hpp"
#include "ledger/discard.hpp"
#include "ledger/period_order.hpp"
#include "run/module.hpp"
#include "run/run_report.hpp"
#include "store/database.hpp"

namespace app {

struct SettleOptions {
  std::string period;
  std::string type;                // GLO:STRING
  std::optional<host::Date> date;  // GLO:F_ID; the period's end when absent
  Selection selection;
  std::map<std::string, std::string, std::less<>> settings;  // --set
  std::vector<std::string> limits;  // --limit EMPLOYEE=AMOUNT (ledger/short_pay.hpp), checked by settle
  bool progress = true;
  bool dry_run = false;  // settle and report, then roll everything back
  // Told the run's heading (all of RunReport but its loans) before the first
  // call, then each loan's result as it is settled: a report made as the run
  // goes need not hold the loans.
  std::function<void(const RunReport&)> on_start;
  std::function<void(const LoanResult&)> on_loan;
  // Given the report before the run is committed, so that a report that
  // cannot be delivered (it throws) leaves nothing of the run.
  std::function<void(const RunReport&)> deliver;
  // Whether RunReport::loans holds every loan's result.
  bool keep_loans = true;
  bool integrity_check = true;  // SQLite's quick_check of the tables that do not grow, before the run
};

// Throws Failure: bad input (nothing written), stopped (nothing written),
// busy, or another failure (nothing written). A dry run writes nothing either.
RunReport settle(store::Database& db, const Module& module, const SettleOptions& options);

}  // namespace app
