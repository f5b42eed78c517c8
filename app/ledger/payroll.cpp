/*
 * Ties loans and periods to a payroll type as trimmed text, so that both sides of a comparison
 * have the same form; run_coverage puts the loan expression into its WHERE clause to set a type's
 * loans against those a run holds.
 */
#include "ledger/payroll.hpp"

#include <fmt/format.h>

#include "base/exit_status.hpp"

namespace app {

std::string loan_payroll(std::string_view msp) {
  return fmt::format(
      "COALESCE(NULLIF(rtrim({0}.TNM_ID), ''), (SELECT CASE WHEN count(*) = 1 THEN min(rtrim(ID)) END FROM TNM))",
      msp);
}

std::string period_payroll(store::Database& db, const std::string& period) {
  store::Stmt cpr = db.prepare("SELECT rtrim(TNM_ID) FROM CPR WHERE ID = ?1");
  cpr.bind(1, period);
  if (!cpr.step()) throw Failure(Exit::bad_input, fmt::format("there is no period '{}' in CPR", period));
  return cpr.is_null(0) ? std::string() : cpr.text(0);
}

Coverage run_coverage(store::Database& db, const std::string& payroll, std::int64_t run) {
  // The LEFT JOIN keeps loans the run lacks, with S.N_PRESTAMO NULL: count(*) counts them,
  // count(S.N_PRESTAMO) doesn't. Ten loans with seven in the run give {10, 7}.
  store::Stmt count = db.prepare(fmt::format(
      "SELECT count(*), count(S.N_PRESTAMO) FROM MSP LEFT JOIN RESULT S ON S.RUN_ID = ?2 AND S.N_PRESTAMO = "
      "MSP.N_PRESTAMO WHERE {} = ?1",
      loan_payroll("MSP")));
  count.bind(1, payroll).bind(2, run);
  count.step();
  return {count.integer(0), count.integer(1)};
}

}  // namespace app
