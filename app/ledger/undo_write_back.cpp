/*
 * Puts back the CUOTA and TASA a run replaced, with two statements that share one condition on the
 * run's results. The loans that no longer hold what the run wrote are listed first, and the others
 * are updated after. The other way round, restored loans would differ from the run's values too
 * and be listed as kept.
 */
#include "ledger/undo_write_back.hpp"

#include <fmt/format.h>

namespace app {

using store::Stmt;

UndoneWriteBack undo_write_back(store::Database& db, std::int64_t run, const Selection& selection) {
  // A call may write back the values it was given: that run was settled on
  // these, and changed nothing.
  const std::string undone = fmt::format(
      "R.RUN_ID = ?4 AND R.REWRITTEN = 1 AND {} AND NOT EXISTS (SELECT 1 FROM RESULT L WHERE L.RUN_ID > R.RUN_ID "
      "AND L.N_PRESTAMO = R.N_PRESTAMO AND L.REWRITTEN = 1 AND NOT (L.CUOTA IS NOT DISTINCT FROM L.PREV_CUOTA AND "
      "L.TASA IS NOT DISTINCT FROM L.PREV_TASA))",
      in_selection(db, selection, "R.N_PRESTAMO"));
  // A plain "=" with a NULL on either side is never true; this comparison takes two NULLs as
  // equal.
  constexpr const char* kUnchanged = "M.CUOTA IS NOT DISTINCT FROM R.CUOTA AND M.TASA IS NOT DISTINCT FROM R.TASA";
  Stmt changed = db.prepare(fmt::format(
      "SELECT R.N_PRESTAMO FROM RESULT R JOIN MSP M ON M.N_PRESTAMO = R.N_PRESTAMO WHERE {} AND NOT ({}) "
      "ORDER BY R.N_PRESTAMO",
      undone, kUnchanged));
  bind_selection(changed, selection);
  changed.bind(4, run);
  UndoneWriteBack out;
  while (changed.step()) out.kept.push_back(changed.text(0));

  Stmt update = db.prepare(fmt::format(
      "UPDATE MSP SET CUOTA = R.PREV_CUOTA, TASA = R.PREV_TASA FROM RESULT R WHERE {} AND R.N_PRESTAMO = "
      "MSP.N_PRESTAMO AND MSP.CUOTA IS NOT DISTINCT FROM R.CUOTA AND MSP.TASA IS NOT DISTINCT FROM R.TASA",
      undone));
  bind_selection(update, selection);
  update.bind(4, run);
  out.restored = static_cast<std::size_t>(update.run());
  return out;
}

}  // namespace app
