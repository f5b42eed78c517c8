/*
 * Closes one run of a period in a single transaction: it selects the run, checks that it may be
 * closed, marks it and moves the last deduction date of its loans. An exception on the way leaves
 * the period as it was.
 */
#include "period_close.hpp"

#include <fmt/format.h>

#include "exit_status.hpp"
#include "store/dates.hpp"
#include "integrity.hpp"
#include "period_order.hpp"

namespace app {

using store::Stmt;

CloseReport close_period(store::Database& db, const std::string& period, bool integrity_check) {
  db.require_layout();
  store::Transaction tx(db);
  if (integrity_check) require_intact(db);
  CloseReport report;

  report.last_day = period_end(db, period);

  // The ordinary run, when the period has one beside its run of type "C".
  Stmt run = db.prepare(
      "SELECT ID, CLOSED, RUN_TYPE FROM RUN WHERE CPR_ID = ?1 "
      "ORDER BY CASE WHEN upper(substr(RUN_TYPE, 1, 1)) = 'C' THEN 1 ELSE 0 END, ID DESC LIMIT 1");
  // An ordinary run comes before one of type "C", then the highest ID wins: of ordinary runs 3 and
  // 5 and "C" run 7, run 5 is taken. Run 7 would be chosen only if it were alone, and
  // require_close_order then refuses it.
  run.bind(1, period);
  if (!run.step()) throw Failure(Exit::bad_input, fmt::format("period '{}' has no run to close", period));
  report.run = run.integer(0);
  if (run.integer(1) != 0) {
    throw Failure(Exit::bad_input, fmt::format("run {} of period '{}' is already closed", report.run, period));
  }
  require_close_order(db, period, report.last_day, report.run, run.text(2));

  db.prepare(fmt::format("UPDATE RUN SET CLOSED = 1, CLOSED_AT = {} WHERE ID = ?1", db.now_text()))
      .bind(1, report.run)
      .run();
  // Kept for reopening the run.
  db.prepare("UPDATE RESULT SET PREV_F_ULT_DSCTO = (SELECT F_ULT_DSCTO FROM MSP WHERE MSP.N_PRESTAMO = "
             "RESULT.N_PRESTAMO) WHERE RUN_ID = ?1 AND N_PRESTAMO IN (SELECT N_PRESTAMO FROM TAB_N WHERE RUN_ID = ?1)")
      .bind(1, report.run)
      .run();
  // Has to follow the update of RESULT above, which would otherwise save the new date and lose the
  // old one.
  report.loans =
      db.prepare("UPDATE MSP SET F_ULT_DSCTO = ?1 WHERE N_PRESTAMO IN (SELECT N_PRESTAMO FROM TAB_N WHERE RUN_ID = ?2)")
          .bind(1, report.last_day)
          .bind(2, report.run)
          .run();
  tx.commit();
  return report;
}

}  // namespace app
