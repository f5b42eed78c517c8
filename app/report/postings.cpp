/*
 * Adds up the postings of one run by concept code and role and prints the result as csv, json or a
 * table. period_postings does all the reading inside one transaction: decimals, payroll type and
 * period row first, then pick_run chooses the run, whose sorted TAB_N rows are folded into one
 * CodeTotal after another. Each amount becomes whole minor units as it is read, so the later sums
 * in totals_of are integer additions. render does no reading; it needs only the filled
 * PeriodPostings.
 */
#include "report/postings.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "base/read_transaction.hpp"
#include "ledger/arrears.hpp"
#include "ledger/decimals.hpp"
#include "ledger/payroll.hpp"
#include "store/common_sql.hpp"
#include "store/money.hpp"
#include "store/run_state.hpp"
#include "tables/csv.hpp"

namespace app {
namespace {

using json = nlohmann::ordered_json;
using store::Money;
using store::Stmt;

// A role not listed passes through as stored. totals_of compares against the words returned here,
// so the two must change together.
std::string role_name(const std::string& role) {
  if (role == "I") return "interest";
  if (role == "K") return "capital";
  if (role == kArrearsRole) return "arrears";
  return role;
}

std::string text_or_empty(const Stmt& s, int column) { return s.is_null(column) ? std::string() : s.text(column); }

// The run shown: the period's latest closed run, else the one a close acts on.
bool pick_run(store::Database& db, PeriodPostings& p) {
  // An open run is looked for only when this finds nothing, so a closed run is shown even if a
  // later one is open.
  Stmt closed = db.prepare(fmt::format(
      "SELECT ID, SKIPPED, CLOSED_AT, RUN_TYPE FROM RUN WHERE CPR_ID = ?1 AND {} ORDER BY ID DESC LIMIT 1",
      store::closed_run("")));
  closed.bind(1, p.period);
  if (closed.step()) {
    p.run = closed.integer(0);
    // A NULL in SKIPPED counts as not skipped: NULL and 0 give "closed", 1 gives "skipped".
    p.state = !closed.is_null(1) && closed.integer(1) != 0 ? "skipped" : "closed";
    p.closed_at = text_or_empty(closed, 2);
    p.type = text_or_empty(closed, 3);
    return true;
  }
  Stmt latest = db.prepare(store::common_sql::run_to_close());
  latest.bind(1, p.period);
  if (!latest.step()) return false;
  p.run = latest.integer(0);
  // Columns are read by position: the shared statement must keep the run's ID in column 0 and its
  // type in column 3.
  p.type = text_or_empty(latest, 3);
  p.state = store::is_recompute_run(p.type) ? "recompute" : "open";
  return true;
}

// The last return takes every other state; of those pick_run sets, that is "open" alone.
std::string state_text(const PeriodPostings& p) {
  if (p.state == "closed") return p.closed_at.empty() ? "closed" : fmt::format("closed {}", escaped(p.closed_at));
  if (p.state == "skipped") return "skipped: closed without deductions";
  if (p.state == "recompute") return "of type 'C', never closed: it posts nothing";
  return "OPEN, not closed: these postings do not count yet, and settling the period again replaces them";
}

// postings adds the loan counts of the groups, so a loan with both interest and capital counts
// twice here but once in PeriodPostings::loans.
struct Totals {
  std::int64_t postings = 0;
  std::int64_t amount = 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  std::int64_t arrears = 0;
};

Totals totals_of(const PeriodPostings& p) {
  Totals t;
  for (const CodeTotal& c : p.codes) {
    t.postings += c.loans;
    t.amount += c.amount;
    // A role outside these three goes into amount alone, so the parts can add up to less than
    // amount.
    if (c.role == "interest") t.interest += c.amount;
    if (c.role == "capital") t.capital += c.amount;
    if (c.role == "arrears") t.arrears += c.amount;
  }
  return t;
}

}  // namespace

// Throws Failure with bad_input when the decimals raise a problem or the period has no run.
PeriodPostings period_postings(store::Database& db, const std::string& period) {
  db.require_layout();
  const ReadTransaction read(db);
  PeriodPostings p;
  std::vector<Problem> problems;
  p.decimals = money_decimals(db, problems);
  if (!problems.empty()) throw Failure(Exit::bad_input, describe(problems).substr(2));
  const int d = p.decimals;
  p.payroll = period_payroll(db, period);
  {
    Stmt cpr = db.prepare("SELECT rtrim(ID), F_Fin FROM CPR WHERE ID = ?1");
    cpr.bind(1, period);
    cpr.step();
    // pick_run looks up this trimmed ID, not the caller's argument, so it must be set before the
    // call.
    p.period = cpr.text(0);
    p.end = text_or_empty(cpr, 1);
  }
  if (!pick_run(db, p)) {
    throw Failure(Exit::bad_input,
                  fmt::format("period '{}' has no run: nothing was posted in it; settle it first", period));
  }
  // Entry by entry, so that each total is the sum of booked amounts.
  Stmt entries = db.prepare_stream(
      "SELECT CODIGO, ROLE, N_PRESTAMO, BOOKED FROM TAB_N WHERE RUN_ID = ?1 ORDER BY CODIGO, ROLE, N_PRESTAMO");
  entries.bind(1, p.run);
  std::string last_loan;
  bool any = false;
  // Relies on the ORDER BY: rows of one code and role are adjacent, and within them the rows of
  // one loan.
  while (entries.step()) {
    const std::string code = text_or_empty(entries, 0);
    const std::string role = role_name(text_or_empty(entries, 1));
    const std::string loan = text_or_empty(entries, 2);
    if (p.codes.empty() || p.codes.back().code != code || p.codes.back().role != role) {
      p.codes.push_back({code, role, 0, 0});
      // Without this reset, a loan that ends one group and starts the next would not be counted in
      // the second.
      any = false;
    }
    // Taken after the push_back, which may move the elements.
    CodeTotal& c = p.codes.back();
    // Rows for loans A, A, B give a count of 2, while all three amounts are added.
    if (!any || loan != last_loan) ++c.loans;
    any = true;
    last_loan = loan;
    c.amount += Money::booked(entries.real(3), d).minor_units();
  }
  // Counted afresh, since a loan can appear in several groups and their counts cannot simply be
  // added.
  Stmt loans = db.prepare("SELECT count(DISTINCT N_PRESTAMO) FROM TAB_N WHERE RUN_ID = ?1");
  loans.bind(1, p.run);
  if (loans.step()) p.loans = loans.integer(0);
  return p;
}

std::string render(const PeriodPostings& p, Format format) {
  const int d = p.decimals;
  const auto money = [d](std::int64_t minor) { return Money::of_minor_units(minor, d).text(); };
  const auto real = [d](std::int64_t minor) { return Money::of_minor_units(minor, d).real(); };
  const Totals t = totals_of(p);
  std::string out;
  switch (format) {
    case Format::csv:
      out = "period,run,state,code,role,loans,amount\n";
      for (const CodeTotal& c : p.codes) {
        out += fmt::format("{},{},{},{},{},{},{}\n", csv::to_cell(p.period), p.run, p.state, csv::to_cell(c.code),
                           csv::to_cell(c.role), c.loans, money(c.amount));
      }
      return out;
    case Format::json: {
      json codes = json::array();
      for (const CodeTotal& c : p.codes) {
        codes.push_back({{"code", c.code}, {"role", c.role}, {"loans", c.loans}, {"amount", real(c.amount)}});
      }
      // amount also holds arrears and unnamed roles, so it can exceed interest plus capital.
      const json doc{{"period", p.period},
                     {"payroll", p.payroll},
                     {"period_end", p.end},
                     {"run", p.run},
                     {"type", p.type},
                     {"state", p.state},
                     {"closed_at", p.closed_at.empty() ? json(nullptr) : json(p.closed_at)},
                     {"codes", std::move(codes)},
                     {"totals",
                      {{"postings", t.postings},
                       {"loans", p.loans},
                       {"interest", real(t.interest)},
                       {"capital", real(t.capital)},
                       {"amount", real(t.amount)}}}};
      // Bytes that are not valid UTF-8 are replaced; the library's default handler would throw on
      // them.
      return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    }
    case Format::table:
    default:
      break;
  }
  out = fmt::format("Postings of period {} (payroll type {}, ends {}) by concept code: run {}, {}\n",
                    escaped(p.period), escaped(p.payroll), escaped(p.end), p.run, state_text(p));
  out += fmt::format("{:<14} {:<10} {:>8} {:>14}\n", "CODE", "ROLE", "LOANS", "AMOUNT");
  for (const CodeTotal& c : p.codes) {
    out += fmt::format("{:<14} {:<10} {:>8} {:>14}\n", escaped(c.code), escaped(c.role), c.loans, money(c.amount));
  }
  out += fmt::format("{:<14} {:<10} {:>8} {:>14}\n", "TOTAL", fmt::format("{} codes", p.codes.size()), t.postings,
                     money(t.amount));
  out += fmt::format("Interest {}, capital {}{}; {} posting(s) for {} loan(s)\n", money(t.interest), money(t.capital),
                     t.arrears != 0 ? fmt::format(", arrears of interest {}", money(t.arrears)) : "", t.postings,
                     p.loans);
  return out;
}

}  // namespace app
