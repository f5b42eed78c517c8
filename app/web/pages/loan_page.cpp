/*
 * Builds the page of one loan, as HTML and as JSON data. loan_page() reads the parameters, then
 * collects standing, statement, events and schedule, and a second schedule for a payoff quote if a
 * date was given, all inside one read transaction. After that it works from memory alone: the
 * reports' own JSON goes into page.data, and the helpers above it turn the same objects into the
 * sections of page.html. Amounts are mostly whole minor units, formatted with the decimals of the
 * report they come from.
 */
#include "web/pages/loan_page.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/read_transaction.hpp"
#include "ledger/events.hpp"
#include "report/events.hpp"
#include "report/loan_chart.hpp"
#include "report/loans.hpp"
#include "report/payoff.hpp"
#include "report/schedule.hpp"
#include "report/statement.hpp"
#include "store/dates.hpp"
#include "store/event_kind.hpp"
#include "web/pages/html.hpp"
#include "web/pages/parameters.hpp"

namespace app::web {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// The amounts here are reals, so they go through money_of(), unlike the minor units of the
// statement and the schedule.
std::string standing_html(const LoanStanding& l, int d) {
  Table t("standing", {"Employee", "Amount", "Balance", "Last deducted", "CUOTA (MSP)", "Rate %", "Posted",
                       "Last deduction", "Status"},
          {false, true, true, true, true, true, true, false, false});
  t.row({link("/loans", {{"employee", l.employee}}, l.employee), money_of(l.amount, d), money_of(l.balance, d),
         money_of(l.last_deducted, d), money_of(l.computed_installment, d), fmt::format("{:.6f}", l.rate),
         std::to_string(l.posted), text(store::iso_date(l.last_deduction)), text(l.status)});
  return t.html();
}

// One table holds two kinds of line: those with an event number, which belong to no run, and those
// of a run, which link to it and to the postings of its period.
std::string statement_html(const Statement& st) {
  const int d = st.decimals;
  Table t("statement", {"Run", "Period", "Ends", "Type", "Closed", "Deduction", "CUOTA (MSP)", "Interest", "Capital",
                        "Balance after", "Note"},
          {true, false, false, false, false, true, true, true, true, true, false});
  for (const StatementLine& l : st.lines) {
    // A line without a balance after it shows "(open)" in place of an amount.
    const std::string after = l.balance_after ? money(*l.balance_after, d) : "(open)";
    if (l.event != 0) {
      // The note is put together as HTML, so the kind and the reason are escaped here, before the
      // row takes it. A written-off, prepaid or lent part is named only when it is not zero, as in
      // "event 4: ..., 50.00 prepaid" for 5000 minor units at 2 decimals.
      std::string note = fmt::format("event {}: {}", l.event, text(l.kind));
      if (l.written_off != 0) note += fmt::format(", {} written off", money(l.written_off, d));
      if (l.prepaid != 0) note += fmt::format(", {} prepaid", money(l.prepaid, d));
      if (l.lent != 0) note += fmt::format(", {} lent", money(l.lent, d));
      if (!l.reason.empty()) note += fmt::format(" ({})", text(l.reason));
      // An event deducts nothing: deduction, interest and capital are shown as zero, and what it
      // changed stands in the note.
      t.row({"-", text(l.period.empty() ? "-" : l.period), text(l.period_end), text(l.kind), "-", money(0, d), "-",
             money(0, d), money(0, d), after, note});
      continue;
    }
    // The deduction is not a field of its own but interest plus capital: 1250 and 8750 minor units
    // show as 100.00 at 2 decimals.
    t.row({link("/run", {{"run", std::to_string(l.run)}, {"loan", st.loan}}, std::to_string(l.run)),
           link("/postings", {{"period", l.period}}, l.period), text(l.period_end), text(l.type),
           l.closed ? "yes" : "no", money(l.interest + l.capital, d),
           l.computed_installment ? money(*l.computed_installment, d) : "-", money(l.interest, d),
           money(l.capital, d), after, ""});
  }
  return t.html();
}

std::string events_html(const std::vector<LoanEvent>& events) {
  if (events.empty()) return R"(<p class="none">No events.</p>)" "\n";
  Table t("events", {"Event", "Kind", "Date", "Period", "Amount", "Recorded", "By", "Reason"},
          {true, false, false, false, true, false, false, false});
  for (const LoanEvent& e : events) {
    std::string amount = "-";
    // A rate event carries a rate in the amount field, so it is printed as a plain number; other
    // kinds are formatted as money. No amount leaves the "-".
    if (e.amount) amount = e.kind == store::kRateEvent ? text(fmt::format("{}", *e.amount)) : money_of(*e.amount, e.decimals);
    t.row({std::to_string(e.id), text(e.kind), text(e.date), text(e.period.empty() ? "-" : e.period), amount,
           text(e.recorded_at), text(e.recorded_by), text(e.reason)});
  }
  return t.html();
}

std::string schedule_html(const Schedule& s) {
  const int d = s.decimals;
  std::string out = fmt::format(R"(<p>On payroll type {}, from a balance of {}.</p>)" "\n", text(s.payroll),
                                money(s.start, d));
  Table t("schedule", {"Period", "Ends", "Due", "Installment", "Interest", "Capital", "Balance after"},
          {false, false, false, true, true, true, true});
  // Totals are added in minor units and formatted once at the end, so no rounding creeps in: 10050
  // + 10050 gives 20100, shown as 201.00 at 2 decimals.
  std::int64_t installment = 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  for (const ScheduleRow& r : s.rows) {
    // Held comes before due: a held row says "held" whatever `due` holds. Otherwise the cell is
    // yes or no, or "?" when `due` has no value.
    t.row({text(r.period.empty() ? "-" : r.period), text(store::iso_date(r.end)),
           r.held ? "held" : r.due ? (*r.due ? "yes" : "no") : "?", money(r.installment, d), money(r.interest, d),
           money(r.capital, d), money(r.balance, d)});
    installment += r.installment;
    interest += r.interest;
    capital += r.capital;
  }
  t.foot({"Total", text(fmt::format("{} periods", s.rows.size())), "", money(installment, d), money(interest, d),
          money(capital, d), ""});
  // Without rows the table is dropped, but the line above it and the reason the schedule ends
  // still appear.
  if (!s.rows.empty()) out += t.html();
  out += fmt::format(R"(<p class="ends">Ends: {}</p>)" "\n", text(s.stopped));
  return out;
}

// Sends the loan along as a hidden field, because a GET form replaces the query of its address.
// The field keeps the day last asked for, or is empty at first.
std::string payoff_form(const std::string& loan, const std::optional<host::Date>& day) {
  return fmt::format(
      R"(<form class="payoff" method="get" action="/loan"><input type="hidden" name="loan" value="{}">)"
      R"(<label>Pay off on <input type="date" name="payoff" value="{}" required></label> )"
      R"(<button type="submit">Quote</button></form>)"
      "\n",
      text(loan), day ? store::iso_date(*day) : "");
}

// Takes the decimals from the schedule the quote was made from, so both arguments must belong
// together.
std::string payoff_html(const Payoff& p, const Schedule& s) {
  const int d = s.decimals;
  Table t("payoff", {"Pay-off date", "Balance", "Interest", "Total", "Balance after the period ending"},
          {false, true, true, true, false});
  t.row({text(store::iso_date(p.day)), money(p.amount, d), money(p.interest(), d), money(p.total(), d),
         p.after ? text(store::iso_date(*p.after)) + (p.projected ? " (projected)" : "") : "-"});
  std::string out = t.html();
  // Spells out how the interest came about: balance × rate % × days elapsed / days of the period.
  // Without accrued interest the sentence is left out.
  if (p.accrued) {
    const AccruedInterest& a = *p.accrued;
    out += fmt::format(
        R"(<p class="interest">Interest {} = {} × {} % × {}/{} days of the period ending {}{}.</p>)" "\n",
        money(a.interest, d), money(a.balance, d), text(fmt::format("{}", a.rate)), a.elapsed, a.days,
        text(store::iso_date(a.period_end)), a.projected ? ", as projected" : "");
  }
  return out;
}

}  // namespace

// The `periods` parameter shortens or lengthens the schedule, and `payoff` asks for a quote;
// without it the page has the form alone.
PageContent loan_page(store::Database& db, const Module& module, const PageParameters& p) {
  const std::string loan = required_text(p, "loan");
  ScheduleOptions options;
  options.loan = loan;
  if (const auto periods = optional_number(p, "periods", 1, kMaxProjectedPeriods)) {
    options.periods = static_cast<int>(*periods);
  }
  // The parameters are read before the database is touched, so a bad one is refused without any
  // query.
  const std::optional<host::Date> payoff_day = optional_date(p, "payoff");

  db.require_layout();
  // One read transaction spans all the queries below, so the statement, the events and the
  // schedules show the same state of the database. Reading one of them after read.end() would lose
  // that.
  ReadTransaction read(db);
  // Replaced by the first callback of read_loan_standings(); it is used only where a standing was
  // found.
  int decimals = 2;
  std::optional<LoanStanding> standing;
  read_loan_standings(
      db, Selection{{loan}, {}}, [&decimals](int d) { decimals = d; },
      [&standing](const LoanStanding& l) { standing = l; });
  const Statement statement = loan_statement(db, loan);
  const std::vector<LoanEvent> events = loan_events(db, loan);
  // project_within() is called here because the transaction is already open; download() has none
  // open and calls project().
  const Schedule schedule = project_within(db, module, options);
  std::optional<Schedule> to_payoff;
  if (payoff_day) {
    // A separate projection, because the schedule shown on the page may stop before the payoff day
    // or run past it. It goes on to the next charge after the day, with the same options as the
    // payoff download.
    ScheduleOptions until;
    until.loan = loan;
    until.until = *payoff_day;
    until.to_next_charge = true;
    to_payoff = project_within(db, module, until);
  }
  // The reads are over; rendering below does not hold the transaction open.
  read.end();

  PageContent page;
  page.title = fmt::format("Loan {}", statement.loan);
  // Each part is the report's own JSON parsed back, so the data has the same shape as the
  // downloaded files. The payoff key is present even without a quote, as null.
  page.data = {{"loan", statement.loan},
               {"statement", nlohmann::json::parse(render(statement, Format::json))},
               {"events", nlohmann::json::parse(render(loan, events, Format::json))},
               {"schedule", nlohmann::json::parse(render(schedule, Format::json))},
               {"schedule_ends", schedule.stopped},
               {"payoff", nullptr}};
  std::optional<Payoff> quote;
  // to_payoff is set only when payoff_day is, so both can be dereferenced here and in the payoff
  // section below.
  if (to_payoff) {
    quote = payoff(*to_payoff, *payoff_day);
    page.data["payoff"] = nlohmann::json::parse(render(*quote, *to_payoff, Format::json));
  }
  if (standing) {
    std::string one;
    // The writer appends to `one`, which is complete JSON only after writer.end(). It is a list,
    // of which the single loan is element 0.
    LoansWriter writer(Format::json, [&one](std::string_view piece) { one += piece; });
    writer.begin(decimals);
    writer.loan(*standing);
    writer.end();
    page.data["standing"] = nlohmann::json::parse(one).at(0);
  }

  const Query of_loan{{"loan", statement.loan}};
  // The helpers return finished HTML, so the sections are appended without further escaping.
  std::string& h = page.html;
  if (standing) h += standing_html(*standing, decimals);
  h += R"(<section id="chart"><h2>Balance and deductions</h2>)" "\n";
  h += loan_chart(statement, schedule);
  h += "</section>\n";
  h += R"(<section id="statement"><h2>Statement</h2>)" "\n" + statement_html(statement);
  h += downloads("statement", of_loan) + "</section>\n";
  h += R"(<section id="events"><h2>Events</h2>)" "\n" + events_html(events);
  h += downloads("events", of_loan) + "</section>\n";
  h += R"(<section id="schedule"><h2>Schedule</h2>)" "\n" + schedule_html(schedule);
  Query schedule_query = of_loan;
  // Passed on only when given, so that the downloaded schedule covers the same periods as the one
  // shown.
  if (options.periods) schedule_query.emplace_back("periods", std::to_string(*options.periods));
  h += downloads("schedule", schedule_query) + "</section>\n";
  h += R"(<section id="payoff"><h2>Payoff quote</h2>)" "\n" + payoff_form(statement.loan, payoff_day);
  if (quote) {
    h += payoff_html(*quote, *to_payoff);
    // The page calls the day `payoff`, while the download expects it as `date`.
    h += downloads("payoff", {{"loan", statement.loan}, {"date", store::iso_date(*payoff_day)}});
  }
  h += "</section>\n";
  return page;
}

}  // namespace app::web
