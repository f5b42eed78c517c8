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

LoansReport loan_standings(store::Database& db, const Selection& selection) {
  db.require_layout();
  const ReadTransaction read(db);
  LoansReport report;
  std::vector<Problem> problems;
  report.decimals = money_decimals(db, problems);
  if (!problems.empty()) throw Failure(Exit::bad_input, describe(problems).substr(2));

  Stmt s = db.prepare(fmt::format(
      "SELECT rtrim(N_PRESTAMO), rtrim(EMPLEADO), MONTO, CUOTA, TASA, F_ULT_DSCTO, {0}, "
      "(SELECT count(DISTINCT T.RUN_ID) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID "
      " WHERE {2} AND T.N_PRESTAMO = MSP.N_PRESTAMO), "
      // What the loan's latest closed run with postings deducted.
      "COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T WHERE T.N_PRESTAMO = MSP.N_PRESTAMO AND T.RUN_ID = "
      " (SELECT L.RUN_ID FROM TAB_N L JOIN RUN R ON R.ID = L.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID "
      "  WHERE {2} AND L.N_PRESTAMO = MSP.N_PRESTAMO ORDER BY C.F_Fin DESC, R.ID DESC LIMIT 1)), 0), "
      "(SELECT count(*) FROM EVT E WHERE E.N_PRESTAMO = MSP.N_PRESTAMO AND E.KIND = '{3}') "
      "FROM MSP "
      "WHERE {1} ORDER BY EMPLEADO, N_PRESTAMO",
      db.balance_of_msp(4), selected_loans(db), store::closed_run("R"), store::kWriteOffEvent));
  bind_selection(s, selection);
  s.bind(4, report.decimals);
  std::set<std::string> loans;
  std::set<std::string> employees;
  while (s.step()) {
    LoanStanding l;
    l.loan = s.text(0);
    l.employee = s.text(1);
    l.amount = s.real(2);
    l.computed_installment = store::book(s.real(3), report.decimals);
    l.rate = s.real(4);
    l.last_deduction = s.type(5) == store::Type::text ? store::parse_iso_date(s.text(5)).value_or(0) : 0;
    l.balance = s.real(6);
    l.posted = s.integer(7);
    l.last_deducted = store::book(s.real(8), report.decimals);
    l.status = s.integer(9) > 0      ? "written off"
               : !(l.balance > 0)    ? "paid off"
               : l.posted == 0       ? "not started"
                                     : "active";
    loans.insert(l.loan);
    employees.insert(l.employee);
    report.loans.push_back(std::move(l));
  }
  for (const std::string& n : selection.loans) {
    if (!loans.contains(std::string(host::rtrim(n)))) {
      throw Failure(Exit::bad_input, fmt::format("there is no loan '{}' in MSP", n));
    }
  }
  for (const std::string& e : selection.employees) {
    if (!employees.contains(std::string(host::rtrim(e)))) {
      throw Failure(Exit::bad_input, fmt::format("there is no loan of employee '{}' in MSP", e));
    }
  }
  return report;
}

std::string render(const LoansReport& report, Format format) {
  const int d = report.decimals;
  const auto money = [d](double v) { return Money::booked(v, d).text(); };
  std::string out;
  switch (format) {
    case Format::csv:
      out = "employee,loan,amount,balance,last_deducted,computed_installment,rate,posted,last_deduction,status\n";
      for (const LoanStanding& l : report.loans) {
        out += fmt::format("{},{},{},{},{},{},{},{},{},{}\n", csv::to_cell(l.employee), csv::to_cell(l.loan),
                           money(l.amount), money(l.balance), money(l.last_deducted), money(l.computed_installment),
                           host::format_real(l.rate), l.posted, store::iso_date(l.last_deduction), l.status);
      }
      return out;
    case Format::json: {
      nlohmann::ordered_json rows = nlohmann::ordered_json::array();
      for (const LoanStanding& l : report.loans) {
        rows.push_back({{"employee", l.employee},
                        {"loan", l.loan},
                        {"amount", Money::booked(l.amount, d).real()},
                        {"balance", Money::booked(l.balance, d).real()},
                        {"last_deducted", Money::booked(l.last_deducted, d).real()},
                        {"computed_installment", l.computed_installment},
                        {"rate", l.rate},
                        {"posted", l.posted},
                        {"last_deduction", l.last_deduction != 0 ? nlohmann::ordered_json(store::iso_date(
                                                                       l.last_deduction))
                                                                 : nlohmann::ordered_json(nullptr)},
                        {"status", l.status}});
      }
      return rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    case Format::table:
    default:
      break;
  }
  out = fmt::format("{:<12} {:<14} {:>14} {:>14} {:>14} {:>12} {:>10} {:>6} {:<14} {}\n", "EMPLOYEE", "LOAN",
                    "AMOUNT", "BALANCE", "LAST DEDUCTED", "CUOTA (MSP)", "RATE %", "POSTED", "LAST DEDUCTION",
                    "STATUS");
  Money amount = Money::zero(d);
  Money balance = Money::zero(d);
  Money deducted = Money::zero(d);
  for (const LoanStanding& l : report.loans) {
    out += fmt::format("{:<12} {:<14} {:>14} {:>14} {:>14} {:>12} {:>10.6f} {:>6} {:<14} {}\n", l.employee, l.loan,
                       money(l.amount), money(l.balance), money(l.last_deducted), money(l.computed_installment),
                       l.rate, l.posted, store::iso_date(l.last_deduction), l.status);
    amount += Money::booked(l.amount, d);
    balance += Money::booked(l.balance, d);
    deducted += Money::booked(l.last_deducted, d);
  }
  out += fmt::format("{:<12} {:<14} {:>14} {:>14} {:>14}\n", "TOTAL", fmt::format("{} loans", report.loans.size()),
                     amount.text(), balance.text(), deducted.text());
  return out;
}

}  // namespace app
