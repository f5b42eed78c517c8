/*
 * Turns the query into a page of loans, as HTML and as JSON. loans_page fills a Filter, find
 * answers it with a Found, and the form, the table and the pager are written from those two.
 * Without a status the database counts the loans and cuts the page; with one, the standings are
 * read and counted here, since MSP is not asked for a status. where and bind must take the filters
 * in the same order, because the parameter numbers alone tie a value to its condition. The reads
 * share one read transaction, which ends before the HTML is built.
 */
#include "web/pages/loans_page.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/read_transaction.hpp"
#include "base/exit_status.hpp"
#include "ledger/decimals.hpp"
#include "ledger/payroll.hpp"
#include "report/loans.hpp"
#include "store/dates.hpp"
#include "web/pages/html.hpp"
#include "web/pages/parameters.hpp"

namespace app::web {
namespace {

using store::Stmt;

// The words choice accepts for state. find compares them with LoanStanding::status letter for
// letter and search_form lists the same four, so a change here must be made there too.
constexpr const char* kStates = "active|paid off|not started|written off";
// Loans the status filter reads by their keys; more, it reads with all.
constexpr std::size_t kFewLoans = 500;

// The request's filters as checked by loans_page; an empty text means that the filter is not
// applied. With page at most 1,000,000,000 and per at most kMostLoansPerPage, their product stays
// well inside 64 bits.
struct Filter {
  std::string q;
  std::string employee;
  std::string payroll;
  std::string state;
  std::int64_t page = 1;
  std::int64_t per = kLoansPerPage;

  // What the pager's links carry along, without the page number, which the caller appends. The
  // default per goes out blank, which the parameter readers take as not given.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> query() const {
    return {{"q", q}, {"employee", employee}, {"payroll", payroll}, {"state", state},
            {"per", per == kLoansPerPage ? "" : std::to_string(per)}};
  }
};

// `text` as a LIKE pattern that finds it anywhere, its own % _ and \ taken
// as they are.
std::string contains_pattern(const std::string& text) {
  // With the lower case of A to Z and the escapes, "P_1" becomes "%p\_1%". Only ASCII letters are
  // folded here; the columns are folded by lower() in where.
  std::string out = "%";
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out + "%";
}

// The condition on MSP of the filters but the status, on parameters ?1 on,
// one for each filter given (a server must be told the type of each
// parameter, so none goes unused).
std::string where(const Filter& f) {
  // The number grows only for a filter that is given: with no q, the employee is ?1 and the
  // payroll ?2.
  std::vector<std::string> parts;
  int n = 0;
  if (!f.q.empty()) {
    ++n;
    // Both columns use the same parameter number, so bind gives the pattern once.
    parts.push_back(fmt::format(R"((lower(N_PRESTAMO) LIKE ?{0} ESCAPE '\' OR lower(EMPLEADO) LIKE ?{0} ESCAPE '\'))", n));
  }
  // The employee exactly, and again as the key compares, which the index
  // of MSP answers (the parameter typed by its first use, as text).
  if (!f.employee.empty()) parts.push_back(fmt::format("rtrim(EMPLEADO) = ?{0} AND EMPLEADO = CAST(?{0} AS bpchar)", ++n));
  if (!f.payroll.empty()) parts.push_back(fmt::format("{} = ?{}", loan_payroll("MSP"), ++n));
  // The callers put this after WHERE, so without filters it must still be a condition, one that
  // holds for each row.
  if (parts.empty()) return "1 = 1";
  std::string out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) out += " AND " + parts[i];
  return out;
}

// Follows where step by step: the same tests in the same order, one value for each number used
// there.
void bind(Stmt& s, const Filter& f) {
  int n = 0;
  if (!f.q.empty()) s.bind(++n, contains_pattern(f.q));
  if (!f.employee.empty()) s.bind(++n, f.employee);
  if (!f.payroll.empty()) s.bind(++n, f.payroll);
}

struct Found {
  int decimals = 2;
  std::vector<LoanStanding> loans;  // of the page
  std::int64_t total = 0;           // of every page
};

// Reads the standings of the loans named by `keys`, handing each one to `each` and the report's
// decimals to `found`.
void standings_of(store::Database& db, const std::vector<std::string>& keys, Found& found,
                  const std::function<void(const LoanStanding&)>& each) {
  // A Selection without keys is how find asks for every loan, so an empty list has to stop here or
  // a search that found nothing would read them all.
  if (keys.empty()) return;
  read_loan_standings(db, Selection{keys, {}}, [&found](int d) { found.decimals = d; }, each);
}

// Finds the loans of the page asked for and the count over all pages. The total must not depend on
// the page, since the pager is worked out from it.
Found find(store::Database& db, const Filter& f) {
  Found found;
  std::vector<Problem> problems;
  found.decimals = money_decimals(db, problems);
  // A problem with the decimals ends the request as bad input before a loan is looked at.
  if (!problems.empty()) throw Failure(Exit::bad_input, describe(problems).substr(2));
  // Pages count from 1, so page 3 at 50 a page skips 100 loans.
  const std::int64_t skip = (f.page - 1) * f.per;
  if (f.state.empty()) {
    Stmt count = db.prepare(fmt::format("SELECT count(*) FROM MSP WHERE {}", where(f)));
    bind(count, f);
    count.step();
    found.total = count.integer(0);
    // N_PRESTAMO settles the order among one employee's loans, so that successive pages cut the
    // same sequence. The limit and offset are checked integers and are written straight into the
    // statement, which leaves the parameter numbers to where.
    Stmt page = db.prepare(fmt::format(
        "SELECT N_PRESTAMO FROM MSP WHERE {} ORDER BY EMPLEADO, N_PRESTAMO LIMIT {} OFFSET {}", where(f), f.per, skip));
    bind(page, f);
    std::vector<std::string> keys;
    while (page.step()) keys.push_back(page.text(0));
    standings_of(db, keys, found, [&found](const LoanStanding& l) { found.loans.push_back(l); });
    return found;
  }
  // A status is where a loan stands, which only its standing says: every
  // loan of the other filters is looked at. A few are read by their keys;
  // many, with every loan's standing in one pass, keeping those found.
  const auto take = [&](const LoanStanding& l) {
    // The total doubles as the position of the loan among the matches. For page 2 at 50 a page,
    // matches 0 to 49 are only counted, 50 to 99 are kept, and those from 100 on are again only
    // counted.
    if (l.status != f.state) return;
    if (found.total >= skip && found.total < skip + f.per) found.loans.push_back(l);
    ++found.total;
  };
  const bool filtered = !f.q.empty() || !f.employee.empty() || !f.payroll.empty();
  std::set<std::string, std::less<>> keys;
  if (filtered) {
    // The keys are trimmed because the set is searched by l.loan below, where padding would make
    // two equal numbers differ.
    Stmt all = db.prepare_stream(fmt::format("SELECT rtrim(N_PRESTAMO) FROM MSP WHERE {}", where(f)));
    bind(all, f);
    while (all.step()) keys.insert(all.text(0));
    // The set has been read whole by now, so it also serves the pass over every loan when it holds
    // more than kFewLoans.
    if (keys.size() <= kFewLoans) {
      standings_of(db, {keys.begin(), keys.end()}, found, take);
      return found;
    }
  }
  // The decimals found above stay as they are, so this callback drops its argument. Without other
  // filters the set was never filled and must not be consulted, hence the test of `filtered`
  // first.
  read_loan_standings(db, Selection{}, [](int) {}, [&](const LoanStanding& l) {
    if (!filtered || keys.contains(l.loan)) take(l);
  });
  return found;
}

std::vector<std::string> payroll_types(store::Database& db) {
  Stmt s = db.prepare("SELECT rtrim(ID) FROM TNM ORDER BY ID");
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

// Compares the raw value and escapes it only for output, so a value with special characters can
// still be the selected one.
std::string option(const std::string& value, const std::string& label, const std::string& selected) {
  return fmt::format(R"(<option value="{}"{}>{}</option>)", text(value), value == selected ? " selected" : "",
                     text(label));
}

// "any" has an empty value and is thus read back as no filter. The form sends no page, so a new
// search starts on page 1.
std::string search_form(const Filter& f, const std::vector<std::string>& payrolls) {
  std::string payroll_options = option("", "any", f.payroll);
  for (const std::string& p : payrolls) payroll_options += option(p, p, f.payroll);
  std::string state_options = option("", "any", f.state);
  for (const char* s : {"active", "paid off", "not started", "written off"}) state_options += option(s, s, f.state);
  return fmt::format(
      R"(<form class="search" method="get" action="/loans">)"
      R"(<label>Loan or employee <input type="search" name="q" value="{}"></label> )"
      R"(<label>Employee <input type="text" name="employee" value="{}"></label> )"
      R"(<label>Payroll <select name="payroll">{}</select></label> )"
      R"(<label>Status <select name="state">{}</select></label> )"
      R"(<label>Per page <input type="number" name="per" min="1" max="{}" value="{}"></label> )"
      R"(<button type="submit">Find</button></form>)"
      "\n",
      text(f.q), text(f.employee), payroll_options, state_options, kMostLoansPerPage, f.per);
}

std::string pager(const Filter& f, std::int64_t pages) {
  std::string out = fmt::format(R"(<nav class="pager">Page {} of {})", f.page, pages);
  const auto to = [&f](std::int64_t page, const char* label) {
    auto q = f.query();
    q.emplace_back("page", std::to_string(page));
    return " " + link("/loans", q, label);
  };
  // From a page past the end, "previous" leads to the last real page: on page 9 of 3 it goes to 3,
  // not 8.
  if (f.page > 1) out += to(std::min(f.page - 1, std::max<std::int64_t>(pages, 1)), "previous");
  if (f.page < pages) out += to(f.page + 1, "next");
  return out + "</nav>\n";
}

// The page's loans as `pgdta loans --format json` has them.
nlohmann::json loans_json(const Found& found) {
  // The writer gives its text in pieces that are JSON only when joined, so parsing waits until
  // end() has been called.
  std::string json;
  LoansWriter writer(Format::json, [&json](std::string_view piece) { json += piece; });
  writer.begin(found.decimals);
  for (const LoanStanding& l : found.loans) writer.loan(l);
  writer.end();
  return nlohmann::json::parse(json);
}

}  // namespace

PageContent loans_page(store::Database& db, const PageParameters& p) {
  Filter f;
  f.q = optional_text(p, "q");
  f.employee = optional_text(p, "employee");
  f.payroll = optional_text(p, "payroll");
  f.state = choice(p, "state", kStates, "");
  f.page = number(p, "page", 1, 1'000'000'000, 1);
  f.per = number(p, "per", 1, kMostLoansPerPage, kLoansPerPage);

  db.require_layout();
  ReadTransaction read(db);
  const Found found = find(db, f);
  const std::vector<std::string> payrolls = payroll_types(db);
  read.end();
  // Rounds up, and gives at least one page: 101 loans at 50 a page make 3, none make 1.
  const std::int64_t pages = std::max<std::int64_t>(1, (found.total + f.per - 1) / f.per);

  PageContent page;
  page.title = "Loans";
  page.data = {{"filter", {{"q", f.q}, {"employee", f.employee}, {"payroll", f.payroll}, {"state", f.state}}},
               {"page", f.page},
               {"per", f.per},
               {"pages", pages},
               {"total", found.total},
               {"loans", loans_json(found)}};

  std::string& h = page.html;
  h += search_form(f, payrolls);
  h += fmt::format(R"(<p class="found">{} loan{} found.</p>)" "\n", found.total, found.total == 1 ? "" : "s");
  // Loans were counted but none fell on this page, so it lies past the end. When nothing matches
  // at all, the count above says enough.
  if (found.loans.empty() && found.total > 0) {
    h += fmt::format(R"(<p class="note">Page {} is past the last page, {}.</p>)" "\n", f.page, pages);
  }
  const int d = found.decimals;
  Table t("loans", {"Employee", "Loan", "Amount", "Balance", "Last deducted", "CUOTA (MSP)", "Rate %", "Posted",
                    "Last deduction", "Status"},
          {false, false, true, true, true, true, true, true, false, false});
  for (const LoanStanding& l : found.loans) {
    t.row({link("/loans", {{"employee", l.employee}}, l.employee), link("/loan", {{"loan", l.loan}}, l.loan),
           money_of(l.amount, d), money_of(l.balance, d), money_of(l.last_deducted, d),
           money_of(l.computed_installment, d), fmt::format("{:.6f}", l.rate), std::to_string(l.posted),
           text(store::iso_date(l.last_deduction)), text(l.status)});
  }
  if (!found.loans.empty()) h += t.html();
  h += pager(f, pages);
  std::vector<std::pair<std::string, std::string>> every;
  // Of the filters, the employee alone is handed to the download links.
  if (!f.employee.empty()) every.emplace_back("employee", f.employee);
  h += downloads("loans", every);
  return page;
}

}  // namespace app::web
