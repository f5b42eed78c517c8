/*
 * Records a period as closed and skipped by inserting one run for it. A single transaction covers
 * the checks and the insert, so a refusal thrown by one of the checks leaves nothing behind. The
 * period's existing runs are examined first, then the order rules, and only after that is the run
 * written and its ID read back for the report.
 */
#include "ledger/skip.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/user_name.hpp"
#include "ledger/period_order.hpp"
#include "store/common_sql.hpp"
#include "store/run_state.hpp"

namespace app {

using store::Stmt;

SkipReport skip_period(store::Database& db, const std::string& period, const std::string& reason) {
  db.require_layout();
  store::Transaction tx(db);
  SkipReport report;
  report.last_day = period_end(db, period);
  const std::string p = period;

  Stmt runs = db.prepare(store::common_sql::kRunsOfPeriodClosedFirst);
  runs.bind(1, period);
  while (runs.step()) {
    const std::int64_t id = runs.integer(0);
    // Tested before the closed flag: a skipped run is closed too, and would otherwise be answered
    // with the advice to reopen and discard it.
    if (runs.integer(2) != 0) throw Failure(Exit::bad_input, fmt::format("period '{}' is already skipped (run {})", p, id));
    if (runs.integer(1) != 0) {
      throw Failure(Exit::bad_input, fmt::format("period '{0}' is not skipped: it has closed run {1}; to skip it, "
                                                 "reopen it (pgdta reopen --period '{0}') and discard that run first",
                                                 p, id));
    }
    if (!store::is_recompute_run(runs.is_null(3) ? "" : runs.text(3))) {
      throw Failure(Exit::bad_input, fmt::format("period '{0}' is not skipped: it has run {1}, settled and not closed; "
                                                 "discard that run first (pgdta discard --period '{0}'), or close it",
                                                 p, id));
    }
  }
  if (auto r = later_closed_refusal(db, period, "skipped")) throw Failure(Exit::bad_input, r->message);
  if (auto r = close_order_refusal(db, period, "skipped")) throw Failure(Exit::bad_input, r->message);
  report.passed_over = passed_over_by_closing(db, period);

  Stmt insert = db.prepare(store::common_sql::insert_skip_run(db.now_text()));
  insert.bind(1, period).bind(2, report.last_day).bind(4, user_name());
  // An empty reason is stored as NULL, not as empty text.
  if (reason.empty()) {
    insert.bind_null(3);
  } else {
    insert.bind(3, reason);
  }
  if (!insert.step()) throw store::Error(store::Error::Kind::other, "the skipped period's run got no ID");
  report.run = insert.integer(0);
  // The insert still stands on the row that returned the ID, and SQLite refuses to commit while a
  // writing statement is in progress.
  insert.reset();
  tx.commit();
  return report;
}

}  // namespace app
