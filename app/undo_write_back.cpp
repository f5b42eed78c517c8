/*
 * Puts back the CUOTA and TASA that a run replaced in MSP, but only for loans still holding the
 * run's values, and returns the keys of those changed since, which stay as they are.
 */
#include "undo_write_back.hpp"

namespace app {

using store::Stmt;

std::vector<std::string> undo_write_back(store::Database& db, std::int64_t run) {
  // Must run before the UPDATE: restored loans no longer match the run's values and would be
  // listed too. IS NOT DISTINCT FROM counts two NULLs as equal, where = would not.
  Stmt changed = db.prepare(
      "SELECT R.N_PRESTAMO FROM RESULT R JOIN MSP M ON M.N_PRESTAMO = R.N_PRESTAMO "
      "WHERE R.RUN_ID = ?1 AND R.REWRITTEN = 1 AND NOT (M.CUOTA IS NOT DISTINCT FROM R.CUOTA AND M.TASA IS NOT DISTINCT FROM R.TASA) "
      "ORDER BY R.N_PRESTAMO");
  changed.bind(1, run);
  std::vector<std::string> kept;
  while (changed.step()) kept.push_back(changed.text(0));

  db.prepare(
        "UPDATE MSP SET CUOTA = R.PREV_CUOTA, TASA = R.PREV_TASA FROM RESULT R "
        "WHERE R.RUN_ID = ?1 AND R.REWRITTEN = 1 AND R.N_PRESTAMO = MSP.N_PRESTAMO "
        "AND MSP.CUOTA IS NOT DISTINCT FROM R.CUOTA AND MSP.TASA IS NOT DISTINCT FROM R.TASA")
      .bind(1, run)
      .run();
  return kept;
}

}  // namespace app
