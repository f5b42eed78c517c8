/*
 * Rebuilds a run's report from what the database kept, with every query inside one read
 * transaction. The heading row is read first because the rest hangs on it: its period selects the
 * payroll, the coverage and the loans passed over, and its period end decides which loans had
 * started. Each result of the run, joined to its loan and shortfall, then becomes one entry of the
 * report.
 */
#include "report/stored_run.hpp"

#include <fmt/format.h>

#include "base/exit_status.hpp"
#include "base/read_transaction.hpp"
#include "ledger/events.hpp"
#include "ledger/payroll.hpp"
#include "store/dates.hpp"
#include "store/run_state.hpp"

namespace app {

using store::Stmt;

RunReport stored_run_report(store::Database& db, std::int64_t run) {
  db.require_layout();
  const ReadTransaction read(db);
  // The left join keeps a run whose period has no row in CPR: the end then reads as null and
  // last_day becomes 0.
  Stmt head = db.prepare("SELECT rtrim(R.CPR_ID), R.RUN_TYPE, R.F_ID, R.DECIMALS, C.F_Fin FROM RUN R "
                         "LEFT JOIN CPR C ON C.ID = R.CPR_ID WHERE R.ID = ?1");
  head.bind(1, run);
  if (!head.step()) throw Failure(Exit::bad_input, fmt::format("there is no run {}", run));
  RunReport report;
  report.run = run;
  report.period = head.text(0);
  report.type = head.is_null(1) ? "" : head.text(1);
  report.date = head.is_null(2) ? 0 : store::parse_iso_date(head.text(2)).value_or(0);
  if (!head.is_null(3)) report.decimals = static_cast<int>(head.integer(3));
  const std::string end = head.is_null(4) ? "" : head.text(4);
  const host::Date last_day = store::parse_iso_date(end).value_or(0);
  head.reset();

  report.payroll = period_payroll(db, report.period);
  const Coverage coverage = run_coverage(db, report.payroll, run);
  report.payroll_loans = coverage.payroll_loans;
  report.run_loans = coverage.in_run;
  const PassedOver passed_over = passed_over_in(db, report.period, end);

  // The employees a row of DEDUCTIBLE limited in the period.
  if (!store::is_recompute_run(report.type)) {
    // Counts rows of DEDUCTIBLE, and only those whose employee has a loan with a result in this
    // run.
    Stmt limited = db.prepare(
        "SELECT count(*) FROM DEDUCTIBLE D WHERE D.CPR_ID = ?1 AND EXISTS (SELECT 1 FROM RESULT S JOIN MSP M ON "
        "M.N_PRESTAMO = S.N_PRESTAMO WHERE S.RUN_ID = ?2 AND M.EMPLEADO = D.EMPLEADO)");
    limited.bind(1, report.period).bind(2, run);
    if (limited.step()) report.limited = static_cast<std::size_t>(limited.integer(0));
  }

  // The columns are read below by position, so a change to this list shifts the indexes. The sum
  // is null without a row of role 'A' and then reads as 0.
  Stmt loans = db.prepare_stream(
      "SELECT rtrim(S.N_PRESTAMO), rtrim(M.EMPLEADO), S.DUE, S.REWRITTEN, S.CUOTA, S.TASA, S.INTERES, S.CAPITAL, "
      "S.BALANCE, S.NUMERO, M.F_INICIO, "
      "(SELECT count(*) FROM TAB_N T WHERE T.RUN_ID = S.RUN_ID AND T.N_PRESTAMO = S.N_PRESTAMO), "
      "(SELECT sum(T.BOOKED) FROM TAB_N T WHERE T.RUN_ID = S.RUN_ID AND T.N_PRESTAMO = S.N_PRESTAMO AND "
      "T.ROLE = 'A'), "
      "F.RUN_ID, F.ARREARS, F.INTERES, F.CAPITAL, F.ARREARS_SHORT, F.INTERES_SHORT, F.CAPITAL_SHORT "
      "FROM RESULT S LEFT JOIN MSP M ON M.N_PRESTAMO = S.N_PRESTAMO "
      "LEFT JOIN SHORTFALL F ON F.RUN_ID = S.RUN_ID AND F.N_PRESTAMO = S.N_PRESTAMO WHERE S.RUN_ID = ?1 "
      "ORDER BY M.EMPLEADO, S.N_PRESTAMO");
  loans.bind(1, run);
  const auto real = [&loans](int col) { return loans.is_null(col) ? 0.0 : loans.real(col); };
  while (loans.step()) {
    LoanResult r;
    r.loan = loans.text(0);
    r.employee = loans.is_null(1) ? "" : loans.text(1);
    if (!loans.is_null(2)) r.due = loans.integer(2) != 0;
    r.rewritten = !loans.is_null(3) && loans.integer(3) != 0;
    r.installment = real(4);
    r.rate = real(5);
    r.interest = real(6);
    r.capital = real(7);
    r.balance = real(8);
    if (!loans.is_null(9)) r.paid = static_cast<std::int32_t>(loans.integer(9));
    r.entries = loans.integer(11);
    r.arrears = real(12);
    // The join matches on RUN_ID, so a null here means no SHORTFALL row, as opposed to a row
    // holding zeros.
    if (!loans.is_null(13)) {
      r.shortfall = LoanResult::Shortfall{real(14), real(15), real(16), real(17), real(18), real(19)};
    }
    const host::Date starts =
        loans.type(10) == store::Type::text ? store::parse_iso_date(loans.text(10)).value_or(0) : 0;
    const bool called = r.entries > 0 || r.rewritten;
    // A called loan counts as started whatever its date. Otherwise a start on the period's last
    // day still counts and one a day later does not; a missing or unreadable start is taken as 0.
    r.started = called || !(starts > last_day);
    r.written_off = !called && passed_over.written_off.contains(r.loan);
    r.held = !called && passed_over.held.contains(r.loan);
    report.loans.push_back(std::move(r));
  }
  return report;
}

}  // namespace app
