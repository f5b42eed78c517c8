#include "report/statement.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "base/read_transaction.hpp"
#include "ledger/decimals.hpp"
#include "store/money.hpp"
#include "tables/csv.hpp"

namespace app {

using store::Money;
using store::Stmt;

Statement loan_statement(store::Database& db, const std::string& loan) {
  db.require_layout();
  const ReadTransaction read(db);
  Statement st;
  std::vector<Problem> problems;
  st.decimals = money_decimals(db, problems);
  if (!problems.empty()) throw Failure(Exit::bad_input, describe(problems).substr(2));
  const int d = st.decimals;

  Stmt msp = db.prepare("SELECT rtrim(N_PRESTAMO), rtrim(EMPLEADO), MONTO FROM MSP WHERE N_PRESTAMO = ?1");
  msp.bind(1, loan);
  if (!msp.step()) throw Failure(Exit::bad_input, fmt::format("there is no loan '{}' in MSP", loan));
  st.loan = msp.text(0);
  st.employee = msp.text(1);
  st.amount = Money::book(msp.real(2), d).minor_units();

  // Periods in the order they end; a run's lines in the order they were posted.
  Stmt entries = db.prepare(
      "SELECT R.ID, R.CPR_ID, C.F_Fin, R.RUN_TYPE, R.CLOSED, T.ROLE, T.BOOKED, S.CUOTA FROM TAB_N T "
      "JOIN RUN R ON R.ID = T.RUN_ID LEFT JOIN CPR C ON C.ID = R.CPR_ID "
      "LEFT JOIN RESULT S ON S.RUN_ID = T.RUN_ID AND S.N_PRESTAMO = T.N_PRESTAMO WHERE T.N_PRESTAMO = ?1 "
      "ORDER BY C.F_Fin, R.ID, T.SEQ");
  entries.bind(1, loan);
  std::int64_t balance = st.amount;
  while (entries.step()) {
    if (st.lines.empty() || st.lines.back().run != entries.integer(0)) {
      StatementLine line;
      line.run = entries.integer(0);
      line.period = entries.text(1);
      line.period_end = entries.text(2);
      line.type = entries.text(3);
      line.closed = entries.integer(4) != 0;
      if (entries.type(7) == store::Type::real || entries.type(7) == store::Type::integer) {
        line.computed_installment = Money::book(entries.real(7), d).minor_units();
      }
      st.lines.push_back(std::move(line));
    }
    StatementLine& line = st.lines.back();
    const std::int64_t booked = Money::booked(entries.real(6), d).minor_units();
    (entries.text(5) == "I" ? line.interest : line.capital) += booked;
  }
  for (StatementLine& line : st.lines) {
    if (!line.closed) continue;
    balance -= line.capital;
    line.balance_after = balance;
  }
  st.balance = balance;
  return st;
}

std::string render(const Statement& st, Format format) {
  const int d = st.decimals;
  const auto money = [d](std::int64_t minor) { return Money::of_minor_units(minor, d).text(); };
  std::string out;
  switch (format) {
    case Format::csv:
      out = "run,period,period_end,type,closed,deduction,computed_installment,interest,capital,balance_after\n";
      for (const StatementLine& l : st.lines) {
        out += fmt::format("{},{},{},{},{},{},{},{},{},{}\n", l.run, csv::to_cell(l.period),
                           csv::optional_cell(l.period_end), csv::to_cell(l.type), l.closed ? 1 : 0,
                           money(l.interest + l.capital),
                           l.computed_installment ? money(*l.computed_installment) : "", money(l.interest),
                           money(l.capital), l.balance_after ? money(*l.balance_after) : "");
      }
      return out;
    case Format::json: {
      nlohmann::ordered_json lines = nlohmann::ordered_json::array();
      for (const StatementLine& l : st.lines) {
        lines.push_back({{"run", l.run},
                         {"period", l.period},
                         {"period_end", l.period_end},
                         {"type", l.type},
                         {"closed", l.closed},
                         {"deduction", Money::of_minor_units(l.interest + l.capital, d).real()},
                         {"computed_installment",
                          l.computed_installment
                              ? nlohmann::ordered_json(Money::of_minor_units(*l.computed_installment, d).real())
                              : nlohmann::ordered_json(nullptr)},
                         {"interest", Money::of_minor_units(l.interest, d).real()},
                         {"capital", Money::of_minor_units(l.capital, d).real()},
                         {"balance_after", l.balance_after ? nlohmann::ordered_json(Money::of_minor_units(*l.balance_after, d).real())
                                                           : nlohmann::ordered_json(nullptr)}});
      }
      nlohmann::ordered_json doc{{"loan", st.loan},
                                 {"employee", st.employee},
                                 {"amount", Money::of_minor_units(st.amount, d).real()},
                                 {"balance", Money::of_minor_units(st.balance, d).real()},
                                 {"lines", std::move(lines)}};
      return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    case Format::table:
    default:
      break;
  }
  out = fmt::format("Loan {} of employee {}: amount {}, balance {}\n", st.loan, st.employee, money(st.amount),
                    money(st.balance));
  out += fmt::format("{:>6} {:<14} {:<10} {:<6} {:<6} {:>12} {:>12} {:>12} {:>12} {:>14}\n", "RUN", "PERIOD", "ENDS",
                     "TYPE", "CLOSED", "DEDUCTION", "CUOTA (MSP)", "INTEREST", "CAPITAL", "BALANCE AFTER");
  std::int64_t deduction = 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  for (const StatementLine& l : st.lines) {
    out += fmt::format("{:>6} {:<14} {:<10} {:<6} {:<6} {:>12} {:>12} {:>12} {:>12} {:>14}\n", l.run, l.period,
                       l.period_end, fmt::format("'{}'", l.type), l.closed ? "yes" : "no",
                       money(l.interest + l.capital),
                       l.computed_installment ? money(*l.computed_installment) : "-", money(l.interest),
                       money(l.capital), l.balance_after ? money(*l.balance_after) : "(open)");
    deduction += l.interest + l.capital;
    interest += l.interest;
    capital += l.capital;
  }
  out += fmt::format("{:>6} {:<14} {:<10} {:<6} {:<6} {:>12} {:>12} {:>12} {:>12}\n", "TOTAL",
                     fmt::format("{} runs", st.lines.size()), "", "", "", money(deduction), "", money(interest),
                     money(capital));
  return out;
}

}  // namespace app
