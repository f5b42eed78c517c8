#include "ledger/reopen.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "ledger/period_order.hpp"
#include "store/dates.hpp"
#include "store/run_state.hpp"

namespace app {

using store::Stmt;

ReopenReport reopen_period(store::Database& db, const std::string& period) {
  db.require_layout();
  store::Transaction tx(db);
  ReopenReport report;

  report.last_day = period_end(db, period);
  const std::string p = period;

  Stmt run = db.prepare(fmt::format(
      "SELECT ID, CLOSED_AT, SKIPPED FROM RUN WHERE CPR_ID = ?1 AND {} ORDER BY ID DESC LIMIT 1",
      store::closed_run("")));
  run.bind(1, period);
  if (!run.step()) throw Failure(Exit::bad_input, fmt::format("period '{}' has no closed run to reopen", p));
  report.run = run.integer(0);
  report.skipped = run.integer(2) != 0;
  if (auto r = later_closed_refusal(db, period, "reopened")) throw Failure(Exit::bad_input, r->message);
  if (report.skipped) {
    db.prepare("DELETE FROM RUN WHERE ID = ?1").bind(1, report.run).run();
    tx.commit();
    return report;
  }
  if (run.is_null(1)) {
    throw Failure(Exit::bad_input,
                  fmt::format("run {} of period '{}' was closed by a pgdta of layout version 2 or older, which did "
                              "not keep the loans' last deduction dates from before the close; it cannot be "
                              "reopened",
                              report.run, p));
  }

  Stmt later_run = db.prepare(
      "SELECT L.RUN_ID, R.CPR_ID, L.N_PRESTAMO FROM RESULT L JOIN RUN R ON R.ID = L.RUN_ID "
      "JOIN CPR C ON C.ID = R.CPR_ID WHERE C.F_Fin > ?1 "
      "AND L.N_PRESTAMO IN (SELECT N_PRESTAMO FROM RESULT WHERE RUN_ID = ?2) "
      "ORDER BY C.F_Fin, L.RUN_ID, L.N_PRESTAMO LIMIT 1");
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

  // Only a date the close wrote goes back: one changed since is a correction.
  const std::string closed_loans = "N_PRESTAMO IN (SELECT N_PRESTAMO FROM TAB_N WHERE RUN_ID = ?1)";
  Stmt kept = db.prepare(fmt::format(
      "SELECT N_PRESTAMO FROM MSP WHERE {} AND (F_ULT_DSCTO IS NULL OR F_ULT_DSCTO <> ?2) ORDER BY N_PRESTAMO",
      closed_loans));
  kept.bind(1, report.run).bind(2, report.last_day);
  while (kept.step()) report.kept.push_back(kept.text(0));
  report.loans =
      db.prepare(fmt::format(
                     "UPDATE MSP SET F_ULT_DSCTO = (SELECT PREV_F_ULT_DSCTO FROM RESULT R WHERE R.RUN_ID = ?1 AND "
                     "R.N_PRESTAMO = MSP.N_PRESTAMO) WHERE {} AND F_ULT_DSCTO = ?2",
                     closed_loans))
          .bind(1, report.run)
          .bind(2, report.last_day)
          .run();
  db.prepare("UPDATE RESULT SET PREV_F_ULT_DSCTO = NULL WHERE RUN_ID = ?1").bind(1, report.run).run();
  db.prepare("UPDATE RUN SET CLOSED = 0, CLOSED_AT = NULL WHERE ID = ?1").bind(1, report.run).run();
  tx.commit();
  return report;
}

}  // namespace app
