/*
 * Reads each loan's balance on a day, what closed runs had booked of it by then, and its next
 * deduction, handing the loans on one by one. The main query yields the booked figures; a second
 * one, run per loan, looks for the first deduction a closed run made after the day. Where that
 * finds none and a module is given, a projection supplies the next deduction, and it supplies the
 * maturity in either case.
 */
#include "report/balances.hpp"

#include <fmt/format.h>

#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "base/read_transaction.hpp"
#include "ledger/arrears.hpp"
#include "ledger/decimals.hpp"
#include "ledger/payroll.hpp"
#include "report/schedule.hpp"
#include "store/dates.hpp"
#include "store/money.hpp"
#include "store/run_state.hpp"

namespace app {
namespace {

using store::Money;
using store::Stmt;

// What the closed runs of periods ending by ?2 booked for the loan in role `role`.
std::string booked_by(const char* role) {
  // `role` is pasted into the SQL as it is; the callers here pass the fixed "I" and "K". With no
  // matching entry sum() gives NULL, which booked() reads as 0.
  return fmt::format(
      "(SELECT sum(T.BOOKED) FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID CROSS JOIN TAB_N T "
      "WHERE T.RUN_ID = R.ID AND {} AND C.F_Fin <= ?2 AND T.ROLE = '{}' AND T.N_PRESTAMO = MSP.N_PRESTAMO)",
      store::closed_run("R"), role);
}

std::optional<std::string> text_or_none(const Stmt& s, int column) {
  if (s.is_null(column)) return std::nullopt;
  return s.text(column);
}

std::int64_t booked(const Stmt& s, int column, int decimals) {
  return s.is_null(column) ? 0 : Money::booked(s.real(column), decimals).minor_units();
}

// The end of the latest closed period: no closed run deducts after a day
// past it.
std::string last_closed_end(store::Database& db) {
  // max() over no rows still returns one row, holding NULL, hence the second test.
  Stmt s = db.prepare(fmt::format("SELECT max(C.F_Fin) FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID WHERE {}",
                                  store::closed_run("R")));
  return s.step() && !s.is_null(0) ? s.text(0) : std::string();
}

void take_projection(store::Database& db, const Module& module, host::Date as_of, LoanBalance& l) {
  ScheduleOptions options;
  options.loan = l.loan;
  const Schedule schedule = project_within(db, module, options);
  if (schedule.paid_off) {
    // A loan that is paid off without any projected row has its date from `paid_off_on`.
    l.maturity = schedule.rows.empty() ? schedule.paid_off_on : std::optional<host::Date>(schedule.rows.back().end);
  }
  // The maturity is set by now, so a loan whose next deduction a closed run made still gets it.
  if (l.balance <= 0 || l.next_on) return;
  for (const ScheduleRow& r : schedule.rows) {
    // Periods in which nothing is deducted are passed over, so the next deduction may lie several
    // periods on.
    if (r.end <= as_of || r.installment <= 0) continue;
    l.next_on = r.end;
    l.next = r.installment;
    l.next_projected = true;
    return;
  }
}

}  // namespace

void read_balances(store::Database& db, const BalancesOptions& options,
                   const std::function<void(const BalancesHead&)>& begin,
                   const std::function<void(const LoanBalance&)>& row) {
  db.require_layout();
  // Held to the end, so that the decimals, the loans and their projections are read from the same
  // state of the database.
  const ReadTransaction read(db);
  BalancesHead head;
  head.as_of = options.as_of;
  head.projected = options.module != nullptr;
  std::vector<Problem> problems;
  head.decimals = money_decimals(db, problems);
  if (!problems.empty()) throw Failure(Exit::bad_input, describe(problems).substr(2));
  const int d = head.decimals;
  // ISO dates sort as text in the order of their days, so this string serves the comparison below
  // as well as ?2 in the queries.
  const std::string as_of = store::iso_date(options.as_of);
  // Closed runs deduct after the day only when it is before the last of them.
  const bool booked_after = as_of < last_closed_end(db);
  begin(head);

  Stmt loans = db.prepare_stream(fmt::format(
      "SELECT rtrim(MSP.N_PRESTAMO), rtrim(MSP.EMPLEADO), {}, rtrim(MSP.CMP_ID), MSP.MONTO, {}, {}, {}, {} FROM MSP "
      "ORDER BY MSP.EMPLEADO, MSP.N_PRESTAMO",
      loan_payroll("MSP"), db.balance_of_msp_as_of(1, 2), booked_by("I"), booked_by("K"),
      arrears_of("MSP.N_PRESTAMO", 2)));
  loans.bind(1, d).bind(2, as_of);
  // The loan's first deduction by a closed run of a period ending after ?2:
  // the period's end and what the run deducted.
  Stmt next = db.prepare(fmt::format(
      "SELECT C.F_Fin, (SELECT sum(U.BOOKED) FROM TAB_N U WHERE U.RUN_ID = R.ID AND U.N_PRESTAMO = ?1) "
      "FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID WHERE {} AND C.F_Fin > ?2 AND EXISTS (SELECT 1 FROM TAB_N T "
      "WHERE T.RUN_ID = R.ID AND T.N_PRESTAMO = ?1 AND T.BOOKED > 0) ORDER BY C.F_Fin, R.ID LIMIT 1",
      store::deducted_run("R")));
  while (loans.step()) {
    store::stop_if_interrupted();
    LoanBalance l;
    l.loan = loans.text(0);
    l.employee = loans.text(1);
    l.payroll = text_or_none(loans, 2);
    l.parameters = text_or_none(loans, 3);
    if (!loans.is_null(4)) l.amount = Money::book(loans.real(4), d).minor_units();
    l.balance = booked(loans, 5, d);
    l.interest = booked(loans, 6, d);
    l.capital = booked(loans, 7, d);
    l.arrears = booked(loans, 8, d);
    // Spares the second query for loans that owe nothing, and for all of them when no closed
    // period ends after the day.
    if (l.balance > 0 && booked_after) {
      next.bind(1, l.loan).bind(2, as_of);
      if (next.step()) {
        l.next_on = store::parse_iso_date(next.text(0));
        l.next = booked(next, 1, d);
      }
      // Done whether or not a row came, as the statement is bound anew for the next loan.
      next.reset();
    }
    // Comes after the lookup above, since the projection fills `next_on` only when it is still
    // empty.
    if (options.module != nullptr) take_projection(db, *options.module, options.as_of, l);
    row(l);
  }
}

}  // namespace app
