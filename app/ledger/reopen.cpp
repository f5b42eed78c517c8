/*
 * Takes back the close of a period in one transaction. reopen_period finds the latest closed run,
 * goes through the reasons to refuse, and then restores the loans' dates, takes the run's capital
 * out of the balances and marks the run open. The refusals stand before the first write, and a
 * skipped period leaves early because its run is simply deleted.
 */
#include "ledger/reopen.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "ledger/events.hpp"
#include "ledger/period_order.hpp"
#include "store/balance.hpp"
#include "store/common_sql.hpp"
#include "store/dates.hpp"

namespace app {

using store::Stmt;

ReopenReport reopen_period(store::Database& db, const std::string& period) {
  db.require_layout();
  store::Transaction tx(db);
  ReopenReport report;

  report.last_day = period_end(db, period);
  const std::string p = period;

  Stmt run = db.prepare(store::common_sql::latest_closed_run());
  run.bind(1, period);
  if (!run.step()) throw Failure(Exit::bad_input, fmt::format("period '{}' has no closed run to reopen", p));
  // Column 0 is the run, column 1 its skip mark, and column 2 is NULL when the close kept no
  // earlier dates.
  report.run = run.integer(0);
  report.skipped = run.integer(1) != 0;
  if (auto r = later_closed_refusal(db, period, "reopened")) throw Failure(Exit::bad_input, r->message);
  // A skip posts nothing, so there are no dates or capital to put back. This stands before the
  // test of column 2, which therefore never blocks undoing a skip.
  if (report.skipped) {
    db.prepare(store::common_sql::kDeleteRun).bind(1, report.run).run();
    tx.commit();
    return report;
  }
  if (run.is_null(2)) {
    throw Failure(Exit::bad_input,
                  fmt::format("run {} of period '{}' was closed by a pgdta of layout version 2 or older, which did "
                              "not keep the loans' last deduction dates from before the close; it cannot be "
                              "reopened",
                              report.run, p));
  }

  // Say this run took 100 off a balance of 1000 and a later period's run settled the loan on 900.
  // Reopening would bring back 1000 under a result computed from 900.
  Stmt later_run = db.prepare(store::common_sql::kLaterResultOfLoansOfRun);
  later_run.bind(1, report.last_day).bind(2, report.run);
  if (later_run.step()) {
    throw Failure(Exit::bad_input,
                  fmt::format("run {0} of period '{1}' is not reopened: run {2} of period '{3}', which ends later, "
                              "settled loan '{4}' of run {0} on the balance run {0} left, and reopening would "
                              "silently change that run's basis. Settle period '{3}' again without loan '{4}', or "
                              "leave period '{1}' closed",
                              report.run, p, later_run.integer(0), later_run.text(1),
                              later_run.text(2)));
  }

  refuse_reopen_under_write_off(db, report.run, p, report.last_day);
  refuse_reopen_under_balance_event(db, report.run, p, report.last_day);

  // Only a date the close wrote goes back: one changed since is a correction.
  Stmt kept = db.prepare(store::common_sql::kLastDeductionChangedSince);
  // Has to be read before the restore: afterwards the restored loans would no longer carry the
  // closing date either and would look corrected by hand.
  kept.bind(1, report.run).bind(2, report.last_day);
  while (kept.step()) report.kept.push_back(kept.text(0));
  report.loans = db.prepare(store::common_sql::kRestoreLastDeductions)
                     .bind(1, report.run)
                     .bind(2, report.last_day)
                     .run();
  // Comes after the restore, which needs the kept dates.
  db.prepare(store::common_sql::kForgetLastDeductions).bind(1, report.run).run();
  // Capital counts in the balance while its run is closed, so this and the reopening below must
  // succeed or fail together.
  db.prepare(store::move_closed_capital("-")).bind(1, report.run).run();
  db.prepare(store::common_sql::kReopenRun).bind(1, report.run).run();
  tx.commit();
  return report;
}

}  // namespace app
