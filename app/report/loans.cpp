/*
 * Reads where each selected loan stands from the database and writes it out row by row.
 * read_loan_standings() gives the money places to one callback, then each loan to another while
 * its query is still running, so no list of loans is built up. LoansWriter takes the same
 * sequence: begin() with the places, loan() for each row, end() to finish. Its Parts carry the row
 * count and the totals between those calls, which is why the order matters.
 */
#include "report/loans.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>

#include "base/exit_status.hpp"
#include "base/read_transaction.hpp"
#include "host/text.hpp"
#include "ledger/decimals.hpp"
#include "store/dates.hpp"
#include "store/event_kind.hpp"
#include "store/money.hpp"
#include "store/run_state.hpp"
#include "store/run_store.hpp"
#include "tables/csv.hpp"

namespace app {

using store::Money;
using store::Stmt;

void read_loan_standings(store::Database& db, const Selection& selection, const std::function<void(int)>& decimals,
                         const std::function<void(const LoanStanding&)>& loan) {
  db.require_layout();
  // One read transaction spans the places, the query and the callbacks, so the figures come from a
  // single state of the database.
  const ReadTransaction read(db);
  std::vector<Problem> problems;
  const int places = money_decimals(db, problems);
  if (!problems.empty()) throw Failure(Exit::bad_input, describe(problems).substr(2));
  decimals(places);

  // {0} is the balance expression, {1} the selection, {2} the test for a closed run and {3} the
  // write-off kind. COALESCE gives 0 for a loan without postings; where two closed runs share the
  // latest period end, the higher run id wins.
  Stmt s = db.prepare_stream(fmt::format(
      "SELECT rtrim(N_PRESTAMO), rtrim(EMPLEADO), MONTO, CUOTA, TASA, F_ULT_DSCTO, {0}, "
      "(SELECT count(*) FROM RUN R WHERE {2} AND EXISTS (SELECT 1 FROM TAB_N T WHERE T.RUN_ID = R.ID "
      " AND T.N_PRESTAMO = MSP.N_PRESTAMO)), "
      // What the loan's latest closed run with postings deducted.
      "COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T WHERE T.RUN_ID = "
      " (SELECT R.ID FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID WHERE {2} AND EXISTS (SELECT 1 FROM TAB_N L "
      "  WHERE L.RUN_ID = R.ID AND L.N_PRESTAMO = MSP.N_PRESTAMO) ORDER BY C.F_Fin DESC, R.ID DESC LIMIT 1) "
      " AND T.N_PRESTAMO = MSP.N_PRESTAMO), 0), "
      "(SELECT count(*) FROM EVT E WHERE E.N_PRESTAMO = MSP.N_PRESTAMO AND E.KIND = '{3}') "
      "FROM MSP "
      "WHERE {1} ORDER BY EMPLEADO, N_PRESTAMO",
      db.balance_of_msp(4), selected_loans(db, selection), store::closed_run("R"), store::kWriteOffEvent));
  bind_selection(s, selection);
  // The 4 is the parameter number given to balance_of_msp() in the query, so the two change
  // together.
  s.bind(4, places);
  // Only the names asked for are kept, to tell which of them MSP lacks.
  std::set<std::string> loans_missing;
  std::set<std::string> employees_missing;
  for (const std::string& n : selection.loans) loans_missing.insert(std::string(host::rtrim(n)));
  for (const std::string& e : selection.employees) employees_missing.insert(std::string(host::rtrim(e)));
  while (s.step()) {
    LoanStanding l;
    l.loan = s.text(0);
    l.employee = s.text(1);
    l.amount = s.real(2);
    l.computed_installment = store::book(s.real(3), places);
    l.rate = s.real(4);
    // 0 stands for no date: a value that is not text or does not parse ends up there, and json
    // shows it as null.
    l.last_deduction = s.type(5) == store::Type::text ? store::parse_iso_date(s.text(5)).value_or(0) : 0;
    l.balance = s.real(6);
    l.posted = s.integer(7);
    l.last_deducted = store::book(s.real(8), places);
    // The first test that holds wins: a loan with a write-off event reads written off even at a
    // zero balance, and a zero balance with nothing posted reads paid off. The negated comparison
    // takes a negative balance too.
    l.status = s.integer(9) > 0      ? "written off"
               : !(l.balance > 0)    ? "paid off"
               : l.posted == 0       ? "not started"
                                     : "active";
    // Both sides are trimmed of trailing blanks, the query's by rtrim() and the names' above, or a
    // padded name would be reported missing.
    loans_missing.erase(l.loan);
    employees_missing.erase(l.employee);
    loan(l);
  }
  // Checked after the last row, when the names left in the sets matched no row. The walk follows
  // the selection, so the first missing name in the order given is reported, spelled as it was
  // given.
  for (const std::string& n : selection.loans) {
    if (loans_missing.contains(std::string(host::rtrim(n)))) {
      throw Failure(Exit::bad_input, fmt::format("there is no loan '{}' in MSP", n));
    }
  }
  for (const std::string& e : selection.employees) {
    if (employees_missing.contains(std::string(host::rtrim(e)))) {
      throw Failure(Exit::bad_input, fmt::format("there is no loan of employee '{}' in MSP", e));
    }
  }
}

struct LoansWriter::Parts {
  Format format;
  Sink out;
  int decimals = 2;
  std::size_t count = 0;
  Money amount = Money::zero(2);
  Money balance = Money::zero(2);
  Money deducted = Money::zero(2);

  [[nodiscard]] std::string money(double v) const { return Money::booked(v, decimals).text(); }
};

LoansWriter::LoansWriter(Format format, Sink out) : parts_(std::make_unique<Parts>()) {
  parts_->format = format;
  parts_->out = std::move(out);
}

LoansWriter::~LoansWriter() = default;

void LoansWriter::begin(int decimals) {
  Parts& p = *parts_;
  p.decimals = decimals;
  p.amount = p.balance = p.deducted = Money::zero(decimals);
  switch (p.format) {
    case Format::csv:
      p.out("employee,loan,amount,balance,last_deducted,computed_installment,rate,posted,last_deduction,status\n");
      return;
    case Format::json:
      return;
    case Format::table:
    default:
      break;
  }
  p.out(fmt::format("{:<12} {:<14} {:>14} {:>14} {:>14} {:>12} {:>10} {:>6} {:<14} {}\n", "EMPLOYEE", "LOAN",
                    "AMOUNT", "BALANCE", "LAST DEDUCTED", "CUOTA (MSP)", "RATE %", "POSTED", "LAST DEDUCTION",
                    "STATUS"));
}

void LoansWriter::loan(const LoanStanding& l) {
  Parts& p = *parts_;
  const int d = p.decimals;
  ++p.count;
  switch (p.format) {
    case Format::csv:
      p.out(fmt::format("{},{},{},{},{},{},{},{},{},{}\n", csv::to_cell(l.employee), csv::to_cell(l.loan),
                        p.money(l.amount), p.money(l.balance), p.money(l.last_deducted),
                        p.money(l.computed_installment), host::format_real(l.rate), l.posted,
                        store::iso_date(l.last_deduction), l.status));
      return;
    case Format::json: {
      nlohmann::ordered_json row = {
          {"employee", l.employee},
          {"loan", l.loan},
          {"amount", Money::booked(l.amount, d).real()},
          {"balance", Money::booked(l.balance, d).real()},
          {"last_deducted", Money::booked(l.last_deducted, d).real()},
          {"computed_installment", l.computed_installment},
          {"rate", l.rate},
          {"posted", l.posted},
          {"last_deduction", l.last_deduction != 0 ? nlohmann::ordered_json(store::iso_date(l.last_deduction))
                                                   : nlohmann::ordered_json(nullptr)},
          {"status", l.status}};
      // The row as it stands in the whole array: dumped as an array of one,
      // less the brackets' lines.
      const std::string one = nlohmann::ordered_json::array({std::move(row)})
                                  .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      // The dump opens with a bracket and a line break and closes with a line break and a bracket:
      // two characters off each end, so four off the size. The first row puts the opening back,
      // later ones a comma, and end() closes the array.
      p.out(fmt::format("{}{}", p.count == 1 ? "[\n" : ",\n", one.substr(2, one.size() - 4)));
      return;
    }
    case Format::table:
    default:
      break;
  }
  p.out(fmt::format("{:<12} {:<14} {:>14} {:>14} {:>14} {:>12} {:>10.6f} {:>6} {:<14} {}\n", l.employee, l.loan,
                    p.money(l.amount), p.money(l.balance), p.money(l.last_deducted),
                    p.money(l.computed_installment), l.rate, l.posted, store::iso_date(l.last_deduction), l.status));
  // Only the table gets here. Each figure is added as the amount its cell shows, so a total equals
  // the sum of its column.
  p.amount += Money::booked(l.amount, d);
  p.balance += Money::booked(l.balance, d);
  p.deducted += Money::booked(l.last_deducted, d);
}

void LoansWriter::end() {
  Parts& p = *parts_;
  switch (p.format) {
    case Format::csv:
      return;
    case Format::json:
      // With no rows no opening bracket was written, so the empty array goes out whole.
      p.out(p.count == 0 ? "[]\n" : "\n]\n");
      return;
    case Format::table:
    default:
      break;
  }
  p.out(fmt::format("{:<12} {:<14} {:>14} {:>14} {:>14}\n", "TOTAL", fmt::format("{} loans", p.count),
                    p.amount.text(), p.balance.text(), p.deducted.text()));
}

}  // namespace app
