/*
 * Takes back an unclosed run: puts back what it wrote to the loans, then deletes its rows.
 * clear_period does so within the caller's transaction, for the whole run or for selected loans;
 * discard_run opens a transaction of its own and takes the whole run. Both find the run through
 * unclosed_run, which refuses a period with a closed run, and hand it to take_back, which refuses
 * while a later period's run has rewritten the same loans.
 */
#include "ledger/discard.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "host/text.hpp"
#include "ledger/period_order.hpp"
#include "ledger/undo_write_back.hpp"
#include "store/common_sql.hpp"
#include "store/run_state.hpp"

namespace app {
namespace {

using store::Database;
using store::Stmt;

// The little of a RUN row that is needed to match it against a new settle and to name it in
// messages.
struct OpenRun {
  std::int64_t id = 0;
  std::string type;
  std::string date;  // RUN.F_ID; empty when NULL
};

// Refuses a period with a closed run (`doing` says what is refused); the
// period's unclosed run of the class, if any.
std::optional<OpenRun> unclosed_run(Database& db, const std::string& period, bool recompute,
                                    std::string_view doing) {
  Stmt runs = db.prepare(store::common_sql::kRunsOfPeriod);
  runs.bind(1, period);
  std::optional<OpenRun> open;
  while (runs.step()) {
    // Tested before the class, so a closed run of either class blocks the whole period: a closed
    // ordinary run also stops the discard of a run of type "C".
    if (runs.integer(1) != 0) {
      throw Failure(Exit::bad_input, fmt::format("period '{}' has a closed run (run {}); {}", period,
                                                 runs.integer(0), doing));
    }
    // A NULL type is read as the empty one before the class is decided.
    const std::string type = runs.is_null(2) ? std::string() : runs.text(2);
    if (store::is_recompute_run(type) == recompute) {
      open = OpenRun{runs.integer(0), type, runs.is_null(3) ? "" : runs.text(3)};
    }
  }
  return open;
}

// Undoes and removes the entries of the loans of `selection` in run `run`,
// and the run itself when the selection is every loan. Undoing a run's
// write-back is sound only while no run of a later period has rewritten the
// same loans: it would put back what that run had replaced.
Replaced take_back(Database& db, const std::string& period, std::int64_t run, const Selection& selection,
                   std::string_view refused) {
  Stmt later = db.prepare(fmt::format(
      "SELECT L.RUN_ID, R.CPR_ID, L.N_PRESTAMO FROM RESULT L JOIN RUN R ON R.ID = L.RUN_ID "
      "WHERE L.RUN_ID > ?4 AND R.CPR_ID <> ?5 AND L.REWRITTEN = 1 AND L.N_PRESTAMO IN "
      "(SELECT N_PRESTAMO FROM RESULT WHERE RUN_ID = ?4 AND REWRITTEN = 1 AND {}) "
      "ORDER BY L.RUN_ID, L.N_PRESTAMO LIMIT 1",
      in_selection(db, selection, "N_PRESTAMO")));
  // Parameters below ?4 are left to the selection, which is why the run and period are numbered 4
  // and 5. Runs of the same period do not count. If run 12 rewrote a loan and run 15 of another
  // period rewrote it again, taking back run 12 is refused.
  bind_selection(later, selection);
  later.bind(4, run).bind(5, period);
  if (later.step()) {
    throw Failure(Exit::bad_input,
                  fmt::format("{0}: run {1} of period '{2}' has since rewritten loan '{3}', which run {4} of period "
                              "'{5}' rewrote, and undoing run {4} for it would undo that",
                              refused, later.integer(0), later.text(1), later.text(2), run,
                              period));
  }
  // Ends the read before the writes below.
  later.reset();

  Replaced replaced;
  replaced.run = run;
  replaced.batch = !selection.loans.empty() || !selection.employees.empty();
  // The undo comes before the deletes, while the run's rows are still there: it is given just the
  // run and the selection, and has to find the rest in the database.
  UndoneWriteBack undone = undo_write_back(db, run, selection);
  replaced.restored = undone.restored;
  replaced.kept = std::move(undone.kept);
  for (const char* table : {"TAB_N", "RRU", "RESULT", "SHORTFALL"}) {
    Stmt rows = db.prepare(
        fmt::format("DELETE FROM {} WHERE RUN_ID = ?4 AND {}", table, in_selection(db, selection, "N_PRESTAMO")));
    bind_selection(rows, selection);
    rows.bind(4, run).run();
  }
  // The RUN row goes last, after the rows that refer to it. For a batch it stays, since it still
  // holds the entries of the other loans.
  if (!replaced.batch) db.prepare(store::common_sql::kDeleteRun).bind(1, run).run();
  return replaced;
}

}  // namespace

Replaced clear_period(Database& db, const std::string& period, const Selection& selection, const RunKind& kind) {
  const bool recompute = store::is_recompute_run(kind.type);
  const std::optional<OpenRun> open = unclosed_run(db, period, recompute, "it is not settled again");
  // An empty result, with no run in it, tells the caller there was nothing to replace.
  if (!open) return {};
  const bool batch = !selection.loans.empty() || !selection.employees.empty();
  // A batch joins the existing run, which has one type and one date for all its loans, so both
  // must agree. Types are compared without trailing blanks; dates must match exactly. A settle of
  // the whole period skips this, as it replaces the run.
  if (batch && (host::rtrim(open->type) != host::rtrim(kind.type) || open->date != kind.date)) {
    throw Failure(Exit::bad_input,
                  fmt::format("period '{0}' has unclosed run {1} of type '{2}' with the processing date {3}, and "
                              "settling some of its loans adds them to that run: settle them with --type '{2}' and "
                              "--date {3}, or settle all the loans of the period again (without --loan and "
                              "--employee), which replaces the run",
                              period, open->id, open->type,
                              open->date.empty() ? "(none)" : open->date));
  }
  return take_back(db, period, open->id, selection, fmt::format("period '{}' is not settled again", period));
}

DiscardReport discard_run(Database& db, const std::string& period, const std::string& type) {
  db.require_layout();
  store::Transaction tx(db);
  period_end(db, period);  // bad input when there is no such period
  const bool recompute = store::is_recompute_run(type);
  const std::optional<OpenRun> open =
      unclosed_run(db, period, recompute, "its runs are not discarded (pgdta reopen takes back a close)");
  if (!open) {
    throw Failure(Exit::bad_input, fmt::format("period '{}' has no unclosed {} to discard", period,
                                               recompute ? "run of type \"C\"" : "ordinary run"));
  }
  DiscardReport report;
  report.type = open->type;
  if (recompute) {
    // Found before the write-back is undone: the loans whose values it put back.
    Stmt ordinary = db.prepare(fmt::format(
        "SELECT S.RUN_ID FROM RESULT S JOIN RESULT C ON C.N_PRESTAMO = S.N_PRESTAMO AND C.RUN_ID = ?1 AND "
        "C.REWRITTEN = 1 JOIN RUN R ON R.ID = S.RUN_ID WHERE R.CPR_ID = ?2 AND {} AND S.RUN_ID > ?1 "
        "ORDER BY S.RUN_ID LIMIT 1",
        store::open_run("R")));
    // Pairs the discarded run's rewritten loans (C) with the rows of a newer open run of the same
    // period (S). It has to run before take_back, which deletes the RESULT rows that C reads.
    ordinary.bind(1, open->id).bind(2, period);
    if (ordinary.step()) report.settled_on_it = ordinary.integer(0);
  }
  // The empty selection stands for every loan, so the RUN row is removed too.
  report.discarded = take_back(db, period, open->id, {},
                               fmt::format("run {} of period '{}' is not discarded", open->id, period));
  tx.commit();
  return report;
}

}  // namespace app
