/*
 * Rebuilds a loan's history as one list of lines, runs and events together in date order, and
 * renders it as csv, json or a table. The list is made in passes whose order matters: booked
 * entries give one line per run, shortfalls fill those lines or add new ones, events are put in by
 * date, and only then are balance and arrears carried down the list. Amounts are kept in minor
 * units. Lines of runs still open are shown but do not move the balance. The renderers work out no
 * balance of their own and print what the lines hold.
 */
#include "report/statement.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <tuple>

#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "base/read_transaction.hpp"
#include "ledger/arrears.hpp"
#include "ledger/decimals.hpp"
#include "ledger/events.hpp"
#include "store/event_kind.hpp"
#include "store/money.hpp"
#include "tables/csv.hpp"

namespace app {

using store::Money;
using store::Stmt;

// The balance is worked out from MONTO and the lines, not read from a stored figure. One read
// transaction covers all the queries, so that entries, shortfalls and events belong to the same
// state of the database. Throws Failure with bad input for an unknown loan or when the money
// decimals have a problem.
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
      "SELECT R.ID, R.CPR_ID, C.F_Fin, R.RUN_TYPE, R.CLOSED, T.ROLE, T.BOOKED, S.CUOTA, S.TASA FROM RUN R "
      "CROSS JOIN TAB_N T LEFT JOIN CPR C ON C.ID = R.CPR_ID "
      "LEFT JOIN RESULT S ON S.RUN_ID = T.RUN_ID AND S.N_PRESTAMO = T.N_PRESTAMO WHERE T.RUN_ID = R.ID "
      "AND T.N_PRESTAMO = ?1 ORDER BY C.F_Fin, R.ID, T.SEQ");
  entries.bind(1, loan);
  // Starts at the full amount; the last loop takes off what the closed lines booked.
  std::int64_t balance = st.amount;
  while (entries.step()) {
    // The query keeps a run's entries together, so comparing with the last line is enough to see
    // that a new run begins.
    if (st.lines.empty() || st.lines.back().run != entries.integer(0)) {
      StatementLine line;
      line.run = entries.integer(0);
      line.period = entries.text(1);
      line.period_end = entries.text(2);
      line.type = entries.text(3);
      line.closed = entries.integer(4) != 0;
      // RESULT is left-joined, so CUOTA is null for a run that has no result for the loan. The
      // field then stays empty, which the output tells apart from a computed 0.
      if (entries.type(7) == store::Type::real || entries.type(7) == store::Type::integer) {
        line.computed_installment = Money::book(entries.real(7), d).minor_units();
      }
      if (entries.type(8) == store::Type::real || entries.type(8) == store::Type::integer) {
        line.rate = entries.real(8);
      }
      st.lines.push_back(std::move(line));
    }
    StatementLine& line = st.lines.back();
    const std::int64_t booked = Money::booked(entries.real(6), d).minor_units();
    // Every role other than 'I' and the arrears role is added to capital and so lowers the
    // balance. A new kind of entry needs its own branch here.
    const std::string role = entries.text(5);
    (role == "I" ? line.interest : role == kArrearsRole ? line.arrears : line.capital) += booked;
  }
  // What runs left short, also of a run that deducted nothing of the loan.
  Stmt shorts = db.prepare(
      "SELECT R.ID, R.CPR_ID, C.F_Fin, R.RUN_TYPE, R.CLOSED, S.INTERES_SHORT, S.CAPITAL_SHORT, L.CUOTA, L.TASA "
      "FROM SHORTFALL S JOIN RUN R ON R.ID = S.RUN_ID LEFT JOIN CPR C ON C.ID = R.CPR_ID "
      "LEFT JOIN RESULT L ON L.RUN_ID = S.RUN_ID AND L.N_PRESTAMO = S.N_PRESTAMO WHERE S.N_PRESTAMO = ?1");
  shorts.bind(1, loan);
  // Set once a line is appended out of order, so that the sort below is done only when it is
  // needed.
  bool added = false;
  while (shorts.step()) {
    // The shortfalls come in no set order, so each is matched to its line by run ID.
    auto line = std::find_if(st.lines.begin(), st.lines.end(),
                             [&](const StatementLine& l) { return l.run == shorts.integer(0); });
    // A run that booked nothing for the loan has no line yet. It gets one from the same columns as
    // above, with only the shortfall to show.
    if (line == st.lines.end()) {
      StatementLine l;
      l.run = shorts.integer(0);
      l.period = shorts.text(1);
      l.period_end = shorts.text(2);
      l.type = shorts.text(3);
      l.closed = shorts.integer(4) != 0;
      if (shorts.type(7) == store::Type::real || shorts.type(7) == store::Type::integer) {
        l.computed_installment = Money::book(shorts.real(7), d).minor_units();
      }
      if (shorts.type(8) == store::Type::real || shorts.type(8) == store::Type::integer) l.rate = shorts.real(8);
      st.lines.push_back(std::move(l));
      line = std::prev(st.lines.end());
      added = true;
    }
    // Assigned, not added up, so this relies on one SHORTFALL row per run and loan.
    line->interest_short = Money::booked(shorts.real(5), d).minor_units();
    line->capital_short = Money::booked(shorts.real(6), d).minor_units();
  }
  if (added) {
    // Restores the order of the entries query, by period end and then run. It has to happen before
    // the events go in, because their place is found by scanning for the first later period end.
    std::stable_sort(st.lines.begin(), st.lines.end(), [](const StatementLine& a, const StatementLine& b) {
      return std::tie(a.period_end, a.run) < std::tie(b.period_end, b.run);
    });
  }
  // Each event after the runs of the periods ending by its date.
  for (const LoanEvent& e : loan_events(db, loan)) {
    StatementLine line;
    line.period = e.period;
    line.period_end = e.date;
    // An event is in force as soon as it is recorded, and marking it closed lets the last loop
    // count it in the balance.
    line.closed = true;
    line.event = e.id;
    line.kind = e.kind;
    line.reason = e.reason;
    // An event carries a single amount, and its kind decides which field takes it. The balance
    // loop can then add up all the fields without asking for the kind. A rate is not money and is
    // not converted to minor units.
    if (e.amount && e.kind == store::kWriteOffEvent) line.written_off = Money::booked(*e.amount, d).minor_units();
    if (e.amount && e.kind == store::kRateEvent) line.new_rate = *e.amount;
    if (e.amount && (e.kind == store::kPayTermEvent || e.kind == store::kPayInstallmentEvent)) {
      line.prepaid = Money::booked(*e.amount, d).minor_units();
    }
    if (e.amount && e.kind == store::kLendEvent) line.lent = Money::booked(*e.amount, d).minor_units();
    line.term = e.term;
    // A run whose period ends on the event's own date stays ahead of it. With periods ending 15
    // January, 31 January and 15 February, an event of 31 January goes just before the February
    // line. Events of the same date keep the order loan_events gave them.
    const auto after = std::find_if(st.lines.begin(), st.lines.end(),
                                    [&](const StatementLine& l) { return l.period_end > e.date; });
    st.lines.insert(after, std::move(line));
  }
  std::int64_t arrears = 0;
  for (StatementLine& line : st.lines) {
    // An open run gets no running figures, and the next closed line goes on from the balance of
    // the last closed one.
    if (!line.closed) continue;
    // At two decimals, 100000 less a capital of 15000 leaves 85000; an event that then lends 20000
    // subtracts -20000 and brings it to 105000.
    balance -= line.capital + line.written_off + line.prepaid - line.lent;
    line.balance_after = balance;
    // Only interest left short adds to the arrears, and arrears recovered reduce them. Capital
    // left short was never booked as capital, so it is still in the balance and would be counted
    // twice here.
    arrears += line.interest_short - line.arrears;
    line.arrears_after = arrears;
  }
  st.balance = balance;
  st.arrears = arrears;
  return st;
}

namespace {

// What an event's line says after its balance: the event, what it did, why.
std::string event_note(const StatementLine& l, int d) {
  // This first wording covers write-offs, rate changes and, for the remaining kinds, "nothing
  // deducted". The two blocks after it replace the text for prepayments and new lending, so a kind
  // that is not named in this function keeps "nothing deducted". The reason is appended last so
  // that no replacement drops it.
  std::string note = l.kind == store::kWriteOffEvent
                         ? fmt::format("event {}: {} written off", l.event,
                                       Money::of_minor_units(l.written_off, d).text())
                     : l.kind == store::kRateEvent ? fmt::format("event {}: rate {} from here on", l.event, l.new_rate)
                                                   : fmt::format("event {}: nothing deducted", l.event);
  if (l.kind == store::kPayTermEvent || l.kind == store::kPayInstallmentEvent) {
    note = fmt::format("event {}: {} prepaid, reducing the {}", l.event, Money::of_minor_units(l.prepaid, d).text(),
                       l.kind == store::kPayTermEvent ? "term" : "installment");
  }
  if (l.kind == store::kLendEvent) {
    note = fmt::format("event {}: {} lent", l.event, Money::of_minor_units(l.lent, d).text());
    if (l.term) note += fmt::format(", over {} installment(s) from here on", *l.term);
  }
  if (!l.reason.empty()) note += fmt::format(" ({})", l.reason);
  return note;
}

// A run's rate as stored, and a rate change's new one; none for the others.
std::string rate_cell(const StatementLine& l) {
  // A non-zero event ID marks an event's line. With plain braces fmt writes the shortest text that
  // reads back as the same number, so csv keeps the full precision that the table rounds away.
  if (l.event != 0) return l.kind == store::kRateEvent ? fmt::format("{}", l.new_rate) : "";
  return l.rate ? fmt::format("{}", *l.rate) : "";
}

// The same on the page: six decimals at most, without trailing zeros; '-'
// for none.
std::string rate_shown(const StatementLine& l) {
  const std::optional<double> r = l.event != 0 ? (l.kind == store::kRateEvent ? std::optional<double>(l.new_rate)
                                                                                : std::nullopt)
                                               : l.rate;
  if (!r) return "-";
  // 0.0125 becomes "0.012500" and then "0.0125"; 2 becomes "2.000000", "2." and then "2". The
  // decimal point ends the loop, so zeros before it are kept and 10 does not turn into 1.
  std::string text = fmt::format("{:.6f}", *r);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A tiny negative rate is rounded to "-0.000000" and would be left as "-0".
  return text == "-0" ? "0" : text;
}

}  // namespace

std::string render(const Statement& st, Format format) {
  const int d = st.decimals;
  const auto money = [d](std::int64_t minor) { return Money::of_minor_units(minor, d).text(); };
  std::string out;
  switch (format) {
    case Format::csv:
      // The twenty names must match the twenty placeholders below in number and order.
      out = "run,period,period_end,type,closed,deduction,computed_installment,interest,capital,balance_after,event,"
            "written_off,prepaid,lent,arrears,interest_short,capital_short,arrears_after,rate,term\n";
      for (const StatementLine& l : st.lines) {
        // An event's line has an empty run cell and its kind in the event column; its ID and
        // reason are given in json and the table only. Empty cells mean that a value is absent, as
        // with the balance of an open run, while 0 is a real amount.
        out += fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n",
                           l.event != 0 ? "" : std::to_string(l.run), csv::to_cell(l.period),
                           csv::optional_cell(l.period_end), csv::to_cell(l.type), l.closed ? 1 : 0,
                           money(l.arrears + l.interest + l.capital),
                           l.computed_installment ? money(*l.computed_installment) : "", money(l.interest),
                           money(l.capital), l.balance_after ? money(*l.balance_after) : "", csv::to_cell(l.kind),
                           money(l.written_off), money(l.prepaid), money(l.lent), money(l.arrears),
                           money(l.interest_short), money(l.capital_short),
                           l.arrears_after ? money(*l.arrears_after) : "", rate_cell(l),
                           l.term ? std::to_string(*l.term) : "");
      }
      return out;
    case Format::json: {
      nlohmann::ordered_json lines = nlohmann::ordered_json::array();
      for (const StatementLine& l : st.lines) {
        // The run number is written for each line at first, and the block below replaces it with
        // null for an event.
        lines.push_back({{"run", l.run},
                         {"period", l.period},
                         {"period_end", l.period_end},
                         {"type", l.type},
                         {"closed", l.closed},
                         {"deduction", Money::of_minor_units(l.arrears + l.interest + l.capital, d).real()},
                         {"computed_installment",
                          l.computed_installment
                              ? nlohmann::ordered_json(Money::of_minor_units(*l.computed_installment, d).real())
                              : nlohmann::ordered_json(nullptr)},
                         {"interest", Money::of_minor_units(l.interest, d).real()},
                         {"capital", Money::of_minor_units(l.capital, d).real()},
                         {"balance_after", l.balance_after ? nlohmann::ordered_json(Money::of_minor_units(*l.balance_after, d).real())
                                                           : nlohmann::ordered_json(nullptr)},
                         {"rate", l.rate ? nlohmann::ordered_json(*l.rate) : nlohmann::ordered_json(nullptr)},
                         {"arrears", Money::of_minor_units(l.arrears, d).real()},
                         {"interest_short", Money::of_minor_units(l.interest_short, d).real()},
                         {"capital_short", Money::of_minor_units(l.capital_short, d).real()},
                         {"arrears_after", l.arrears_after
                                               ? nlohmann::ordered_json(Money::of_minor_units(*l.arrears_after, d).real())
                                               : nlohmann::ordered_json(nullptr)}});
        // Both kinds of line end up with the keys "run" and "event", one of them null, so a reader
        // can tell them apart without testing whether a key exists.
        if (l.event != 0) {
          lines.back()["run"] = nullptr;
          lines.back()["event"] = {{"id", l.event},
                                   {"kind", l.kind},
                                   {"reason", l.reason},
                                   {"written_off", Money::of_minor_units(l.written_off, d).real()},
                                   {"prepaid", Money::of_minor_units(l.prepaid, d).real()},
                                   {"lent", Money::of_minor_units(l.lent, d).real()},
                                   {"term", l.term ? nlohmann::ordered_json(*l.term) : nlohmann::ordered_json(nullptr)}};
          // A changed rate goes inside the event, whereas csv puts it in the common rate column.
          // The line's own "rate" is the one a run computed with.
          if (l.kind == store::kRateEvent) lines.back()["event"]["rate"] = l.new_rate;
        } else {
          lines.back()["event"] = nullptr;
        }
      }
      nlohmann::ordered_json doc{{"loan", st.loan},
                                 {"employee", st.employee},
                                 {"amount", Money::of_minor_units(st.amount, d).real()},
                                 {"balance", Money::of_minor_units(st.balance, d).real()},
                                 {"arrears", Money::of_minor_units(st.arrears, d).real()},
                                 {"lines", std::move(lines)}};
      // By default dump throws on text that is not valid UTF-8. With the replace handler a bad
      // byte in a name or reason becomes a replacement character and the document is still
      // written.
      return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    case Format::table:
    default:
      break;
  }
  out = fmt::format("Loan {} of employee {}: amount {}, balance {}, arrears owed {}\n", st.loan, st.employee,
                    money(st.amount), money(st.balance), money(st.arrears));
  out += fmt::format("{:>6} {:<14} {:<10} {:<6} {:<6} {:>12} {:>12} {:>12} {:>12} {:>14} {:>12} {:>12} {:>12} {:>10}\n",
                     "RUN", "PERIOD", "ENDS", "TYPE", "CLOSED", "DEDUCTION", "CUOTA (MSP)", "INTEREST", "CAPITAL",
                     "BALANCE AFTER", "ARREARS", "SHORT", "ARREARS OWED", "RATE");
  std::int64_t deduction = 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  std::int64_t arrears_recovered = 0;
  std::int64_t short_of = 0;
  std::size_t runs = 0;
  for (const StatementLine& l : st.lines) {
    // An event deducts nothing, so its amount columns are zero and its own amount is told in the
    // note at the end. Reading balance_after without a test relies on loan_statement, which marks
    // event lines closed and thereby gives each of them a balance. Skipping the rest keeps events
    // out of the totals and the count of runs.
    if (l.event != 0) {
      out += fmt::format("{:>6} {:<14} {:<10} {:<6} {:<6} {:>12} {:>12} {:>12} {:>12} {:>14} {:>12} {:>12} {:>12} "
                         "{:>10}  {}\n",
                         "-", l.period.empty() ? "-" : l.period, l.period_end, l.kind, "-", money(0), "-", money(0),
                         money(0), money(*l.balance_after), money(0), money(0), "-", rate_shown(l), event_note(l, d));
      continue;
    }
    ++runs;
    out += fmt::format("{:>6} {:<14} {:<10} {:<6} {:<6} {:>12} {:>12} {:>12} {:>12} {:>14} {:>12} {:>12} {:>12} {:>10}\n",
                       l.run, l.period, l.period_end, fmt::format("'{}'", l.type), l.closed ? "yes" : "no",
                       money(l.arrears + l.interest + l.capital),
                       l.computed_installment ? money(*l.computed_installment) : "-", money(l.interest),
                       money(l.capital), l.balance_after ? money(*l.balance_after) : "(open)", money(l.arrears),
                       money(l.interest_short + l.capital_short),
                       l.arrears_after ? money(*l.arrears_after) : "(open)", rate_shown(l));
    // Open runs are added too, so the total capital can be more than what has come off the balance
    // so far.
    deduction += l.arrears + l.interest + l.capital;
    arrears_recovered += l.arrears;
    short_of += l.interest_short + l.capital_short;
    interest += l.interest;
    capital += l.capital;
  }
  // The running columns, balance and arrears owed, have no total, and neither has the computed
  // installment.
  out += fmt::format("{:>6} {:<14} {:<10} {:<6} {:<6} {:>12} {:>12} {:>12} {:>12} {:>14} {:>12} {:>12}\n", "TOTAL",
                     fmt::format("{} runs", runs), "", "", "", money(deduction), "", money(interest),
                     money(capital), "", money(arrears_recovered), money(short_of));
  return out;
}

}  // namespace app
