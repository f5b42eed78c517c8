// The read pages as the server calls them: each on the examples' office,
// settled and closed by the program, with a loan and an employee whose names
// are markup. Their rows are those the commands show, every datum is
// escaped, the chart has a bar for each deduction, and every download is
// what the command prints, byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "app_fixture.hpp"
#include "base/exit_status.hpp"
#include "run/module.hpp"
#include "store/database.hpp"
#include "web/pages/read_pages.hpp"

namespace {
using namespace pgdta_test;
using nlohmann::json;
using app::web::PageParameters;

// As a query value it reads %3Cscript%3E%269: the & must be encoded, or it would end the parameter
// and leave the 9 behind. SetUp splices this name and the employee's into SQL literals between
// apostrophes, so neither may hold an apostrophe.
constexpr const char* kHostileLoan = "<script>&9";
// The quote and > would close an attribute and its tag if they reached the page as they are,
// leaving <img as a new element.
constexpr const char* kHostileEmployee = "E\"><img x=1>";
// Covers what the two names can't: an apostrophe, which is possible here because the reason goes
// in as a command argument and not in SQL text, and an &amp; that already looks escaped and must
// still come out as &amp;amp;.
constexpr const char* kHostileReason = "<b onmouseover='alert(3)'>&amp; leave</b>";

// The module is loaded at the first call and then shared by the tests and by their threads; C++
// runs the initialization of a local static once, even when threads race to it.
const app::Module& module() {
  static const app::Module m(PGDTA_MODULE_FILE);
  return m;
}

// Counts matches that don't overlap, since the search goes on behind the last one: "aa" is found
// once in "aaa". `what` must not be empty, because the search would then stay at the same place
// and never end.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The rows of the body of the page's table of class `css`.
std::size_t body_rows(const std::string& html, const std::string& css) {
  // The whole opening tag is matched, so a table with a second class or another attribute is not
  // found.
  const std::size_t table = html.find("<table class=\"" + css + "\">");
  // A missing table counts as 0 rows, the same as an empty one; a test tells them apart only where
  // it expects rows.
  if (table == std::string::npos) return 0;
  // Starting at the body leaves the heading row out. Rows are counted by the bare tag, so a <tr>
  // given an attribute would drop out of the count.
  const std::size_t body = html.find("<tbody>", table);
  const std::size_t end = html.find("</tbody>", body);
  return count(html.substr(body, end - body), "<tr>");
}

// The examples' office with P-103, a small loan of the 15-day payroll that
// pays off in its second period, and the markup loan of the markup employee
// (1500 at FIJA, CUOTA 100, 15-day); P-101 held in Q2402B, for a reason in
// markup. Q2401B and Q2402A are settled and closed, the monthly payroll not
// settled yet.
class WebPages : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    // A skip or a fatal failure only returns from the base's SetUp, not from this one. Without
    // this check the commands below would run with no store made ready.
    if (IsSkipped() || HasFatalFailure()) return;
    // Old periods, payroll types and concepts go first, so that after the import these tables hold
    // the examples' rows alone.
    sql("DELETE FROM CPR; DELETE FROM TNM; DELETE FROM CMP;");
    // The loans, MSP, come last: their rows name a concept and a payroll type by CMP_ID and
    // TNM_ID, which are imported by then.
    for (const char* table : {"TNM", "CPR", "CMP", "MNDC", "SETTING", "MSP"}) {
      const Outcome o =
          run({"import", "--db", db_, "--table", table,
               (fs::path(PGDTA_SOURCE_DIR) / "examples" / (std::string(table) + ".csv")).string()});
      // A fatal failure in SetUp keeps the test body from running, so no test compares pages over
      // a half-filled store.
      ASSERT_EQ(o.status, kDone) << table << ": " << o.err;
    }
    // At CUOTA 100 the first deduction can't clear 150, and the second does. This is the one loan
    // the "paid off" filter finds, and its chart has booked deductions behind it.
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('P-103', 'E004', 'FIJA', 150, '2024-01-01', 360, 15, 1.5, 0, NULL, 100, "
        "'QUINCENAL')");
    sql(std::string("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, "
                    "PLAZO_DEDUC, F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('") +
        kHostileLoan + "', '" + kHostileEmployee + "', 'FIJA', 1500, '2024-01-01', 360, 15, 1.5, 0, NULL, 100, "
        "'QUINCENAL')");
    // Each period is closed before the next is settled, so Q2402A starts from the balances that
    // Q2401B left. Q2402B stays open for the tests that settle it themselves.
    for (const char* period : {"Q2401B", "Q2402A"}) {
      ASSERT_EQ(settle(period).status, kDone) << period;
      const Outcome c = run({"close", "--db", db_, "--period", period});
      ASSERT_EQ(c.status, kDone) << c.err;
    }
    // The hold is for a period not yet settled: it leaves the two closed runs alone, and shows as
    // held in the report of a test that settles Q2402B.
    const Outcome hold = run({"hold", "--db", db_, "--loan", "P-101", "--period", "Q2402B", "--reason", kHostileReason});
    ASSERT_EQ(hold.status, kDone) << hold.err;
    // Opened after the setup's writes. Tests go on to settle periods by command and then read them
    // through this same connection, so it has to see rows written by others after it was opened.
    database_ = store::open(db_);
  }

  // What the command prints on standard output.
  std::string command(std::vector<std::string> args) {
    // The store goes in right behind the command's name: {"loans", "--format", "json"} becomes
    // loans --db <store> --format json. `args` must therefore hold at least the name.
    args.insert(args.begin() + 1, {"--db", db_});
    const Outcome o = run(args);
    // A failed command is reported but its output is still returned, so a caller that parses it as
    // JSON may fail a second time.
    EXPECT_EQ(o.status, kDone) << o.err;
    return o.out;
  }

  // Makes a page in this process, with no server between. A path without a page gives no value;
  // that fails the test here and hands back empty content, so that callers needn't check.
  app::web::PageContent page(const std::string& path, const PageParameters& p) {
    std::optional<app::web::PageContent> content = app::web::read_page(*database_, module(), path, p);
    EXPECT_TRUE(content.has_value()) << path;
    return content ? std::move(*content) : app::web::PageContent{};
  }

  app::web::Download download(const std::string& report, const PageParameters& p) {
    // The report's name is the last part of the path, as in /download/loans. Parameters that are
    // refused throw instead, and the exception ends the test.
    std::optional<app::web::Download> d = app::web::read_download(*database_, module(), "/download/" + report, p);
    EXPECT_TRUE(d.has_value()) << report;
    return d ? std::move(*d) : app::web::Download{};
  }

  // The loans of a loans page, in its order.
  std::vector<std::string> loans_of(const PageParameters& p) {
    std::vector<std::string> out;
    const app::web::PageContent content = page("/loans", p);
    // The order is kept as the page gives it, since the paging test compares whole lists and not
    // sets.
    for (const json& l : content.data["loans"]) out.push_back(l["loan"].get<std::string>());
    return out;
  }

  // The Failure a page refuses its parameters with.
  std::string refusal(const std::string& path, const PageParameters& p) {
    try {
      // The content is dropped: what counts is that the call throws. An exception of another type
      // isn't caught here and fails the test by itself.
      app::web::read_page(*database_, module(), path, p);
    } catch (const app::Failure& f) {
      // The status is checked along with the text, so that a failure of another kind with similar
      // words doesn't pass for a refusal of the input.
      EXPECT_EQ(f.status(), app::Exit::bad_input) << f.message();
      return f.message();
    }
    // The empty string returned next contains none of the texts the callers look for, so their own
    // check fails too and shows which case it was.
    ADD_FAILURE() << path << " took its parameters";
    return "";
  }

  // The connection of the test's own thread, set as the last step of SetUp; page, download and
  // refusal dereference it without a check. Other threads open their own.
  std::unique_ptr<store::Database> database_;
};

TEST_P(WebPages, LoansPageFindsAndFiltersTheLoansTheCommandShows) {
  // Every loan, as `pgdta loans` lists them: the order the filters keep.
  std::vector<std::string> every;
  // The command's row for each loan number, to compare the page's rows with whatever their order.
  std::map<std::string, json> rows;
  for (const json& l : json::parse(command({"loans", "--format", "json"}))) {
    every.push_back(l["loan"].get<std::string>());
    rows[l["loan"].get<std::string>()] = l;
  }
  ASSERT_EQ(every.size(), 7u);
  // Puts a case's loans in the command's order, so the cases can name them in any order. A number
  // the command doesn't list is silently left out of the expected loans.
  const auto only = [&every](const std::set<std::string>& kept) {
    std::vector<std::string> out;
    for (const std::string& l : every) {
      if (kept.contains(l)) out.push_back(l);
    }
    return out;
  };
  struct Case {
    PageParameters parameters;
    std::vector<std::string> loans;
  };
  // The states divide the seven loans: four active, P-103 paid off, and the two monthly ones not
  // started because their payroll has no run yet. P-101 stays active although it is held for the
  // coming period.
  const std::vector<Case> cases = {
      {{}, every},
      {{{"payroll", "MENSUAL"}}, only({"P-301", "P-302"})},
      {{{"q", "p-10"}}, only({"P-101", "P-102", "P-103"})},   // any case, anywhere in the number
      {{{"q", "e003"}}, only({"P-301", "P-302"})},            // or in the employee
      {{{"q", "%"}}, {}},                                      // a LIKE wildcard is a character like any other
      {{{"q", "script"}}, only({kHostileLoan})},
      {{{"employee", "E001"}}, only({"P-101", "P-102"})},
      {{{"state", "paid off"}}, only({"P-103"})},
      {{{"state", "not started"}}, only({"P-301", "P-302"})},
      {{{"state", "active"}, {"payroll", "QUINCENAL"}}, only({"P-101", "P-102", "P-201", kHostileLoan})},
      {{{"state", "written off"}}, {}},
  };
  for (const Case& c : cases) {
    const app::web::PageContent p = page("/loans", c.parameters);
    std::vector<std::string> shown;
    for (const json& l : p.data["loans"]) {
      // Looking up a loan the command doesn't know makes a null in the map, so the comparison
      // fails instead of throwing.
      shown.push_back(l["loan"].get<std::string>());
      // Each row as the command has it.
      EXPECT_EQ(l, rows[shown.back()]);
    }
    EXPECT_EQ(shown, c.loans) << json(c.parameters);
    // The total counts the loans that match, not those on the page; with no "per" given, both are
    // the same here.
    EXPECT_EQ(p.data["total"], c.loans.size()) << json(c.parameters);
    for (const std::string& l : c.loans) {
      // The markup loan stands in the page in its escaped form, so a search for its plain text
      // would fail; EveryDatumIsEscaped looks for that form.
      if (l != kHostileLoan) {
        EXPECT_NE(p.html.find(">" + l + "</a>"), std::string::npos) << l;
      }
    }
  }
}

TEST_P(WebPages, LoansPagesSplitTheLoansAndStayInBounds) {
  const std::vector<std::string> every = loans_of({});
  ASSERT_EQ(every.size(), 7u);
  // Three pages of 3, 3 and 1, with and without a status to filter by.
  for (const std::string state : {"", "active"}) {
    // An empty state is still sent as a parameter below, and must filter nothing, just as if it
    // were left out.
    std::vector<std::string> expected = state.empty() ? every : loans_of({{"state", state}});
    std::vector<std::string> joined;
    // Rounded up: 7 loans make (7 + 2) / 3 = 3 pages, the 4 active ones (4 + 2) / 3 = 2.
    const std::size_t pages = (expected.size() + 2) / 3;
    // Goes one page beyond the last, which is answered with no rows and the same totals, not
    // refused.
    for (std::size_t n = 1; n <= pages + 1; ++n) {
      const app::web::PageContent p = page("/loans", {{"per", "3"}, {"page", std::to_string(n)}, {"state", state}});
      EXPECT_EQ(p.data["pages"], pages);
      EXPECT_EQ(p.data["total"], expected.size());
      const std::size_t rows = p.data["loans"].size();
      // Page 3 of 7 loans has min(3, 7 - 6) = 1 row. The case beyond the last page must be split
      // off: 7 - 9 would wrap around in unsigned arithmetic and give 3.
      EXPECT_EQ(rows, n <= pages ? std::min<std::size_t>(3, expected.size() - (n - 1) * 3) : 0) << n;
      for (const json& l : p.data["loans"]) joined.push_back(l["loan"].get<std::string>());
      // The page beyond the last has no "next" but keeps "previous", the way back into the list.
      EXPECT_EQ(p.html.find(">next</a>") != std::string::npos, n < pages) << n;
      EXPECT_EQ(p.html.find(">previous</a>") != std::string::npos, n > 1) << n;
      if (n > pages) {
        EXPECT_NE(p.html.find("past the last page"), std::string::npos);
      }
    }
    // Joined in page order they give the full list, so no loan is lost, repeated or moved at a
    // page's edge.
    EXPECT_EQ(joined, expected) << state;
  }
  // Pages count from 1, and "per" has an upper limit that 501 exceeds. A number with a tail, 2x,
  // is refused and not read as 2.
  EXPECT_NE(refusal("/loans", {{"page", "0"}}).find("parameter 'page'"), std::string::npos);
  EXPECT_NE(refusal("/loans", {{"per", "501"}}).find("parameter 'per'"), std::string::npos);
  EXPECT_NE(refusal("/loans", {{"per", "2x"}}).find("is not a whole number"), std::string::npos);
  EXPECT_NE(refusal("/loans", {{"state", "asleep"}}).find("is not one of"), std::string::npos);
}

TEST_P(WebPages, EveryDatumIsEscaped) {
  // The markup reaches the pages by different ways: as loan and employee in rows, as the search
  // text in the request, and as the hold's reason on the page of P-101.
  const std::vector<std::pair<std::string, PageParameters>> pages = {
      {"/loans", {}},
      {"/loans", {{"q", kHostileLoan}}},
      {"/loan", {{"loan", kHostileLoan}, {"payoff", "2024-03-10"}}},
      {"/loan", {{"loan", "P-101"}}},
      {"/run", {{"run", "1"}, {"loan", kHostileLoan}}},
      {"/postings", {{"period", "Q2401B"}}},
  };
  for (const auto& [path, parameters] : pages) {
    const app::web::PageContent p = page(path, parameters);
    // Raw beginnings of tags, which a page must not contain even in its own layout. The blank in
    // "<b " keeps <body> and <br> from matching, and the last one ends in a raw apostrophe, which
    // the escaped form doesn't have.
    for (const char* markup : {"<script", "<img", "<b ", "onmouseover='"}) {
      EXPECT_EQ(p.html.find(markup), std::string::npos) << path << " shows " << markup << " unescaped";
    }
  }
  // The absence of raw markup would also be met by a page that left the data out, so the escaped
  // forms are looked for as well.
  const std::string loans = page("/loans", {}).html;
  EXPECT_NE(loans.find("&lt;script&gt;&amp;9"), std::string::npos);
  EXPECT_NE(loans.find("E&quot;&gt;&lt;img x=1&gt;"), std::string::npos);
  // In a link's query, percent-encoded, then escaped.
  EXPECT_NE(loans.find("/loan?loan=%3Cscript%3E%269"), std::string::npos);
  const std::string held = page("/loan", {{"loan", "P-101"}}).html;
  EXPECT_NE(held.find("&lt;b onmouseover=&apos;alert(3)&apos;&gt;&amp;amp; leave&lt;/b&gt;"), std::string::npos);
  // The data keeps them as they are.
  EXPECT_EQ(page("/loan", {{"loan", kHostileLoan}}).data["statement"]["employee"], kHostileEmployee);
}

TEST_P(WebPages, LoanPageChartHasABarForEachDeduction) {
  // The loans differ in what lies behind them: P-101 is held for the next period, P-103 is paid
  // off, and P-301 has no closed deduction at all.
  for (const char* loan : {"P-101", "P-102", "P-103", "P-301"}) {
    const json statement = json::parse(command({"statement", "--loan", loan, "--format", "json"}));
    const json schedule = json::parse(command({"schedule", "--loan", loan, "--format", "json"}));
    std::size_t booked = 0;
    for (const json& l : statement["lines"]) {
      // Lines that record an event, lines of a period not closed and deductions of 0 get no bar,
      // though they keep their row in the table.
      if (l["event"].is_null() && l["closed"].get<bool>() && l["deduction"].get<double>() != 0) ++booked;
    }
    std::size_t projected = 0;
    for (const json& r : schedule) {
      // A projected period that deducts nothing has a row in the schedule but no bar.
      if (r["installment"].get<double>() != 0) ++projected;
    }
    const app::web::PageContent p = page("/loan", {{"loan", loan}});
    EXPECT_EQ(count(p.html, "<svg"), 1u) << loan;
    // Each deduction is drawn as two rectangles, capital and interest, so both counts must equal
    // the number of deductions.
    EXPECT_EQ(count(p.html, R"(<rect class="capital")"), booked + projected) << loan;
    EXPECT_EQ(count(p.html, R"(<rect class="interest")"), booked + projected) << loan;
    // Projected bars are paler only where booked ones stand beside them. With 2 booked and 10
    // projected there would be 12 rectangles of each class, 20 of them pale; for P-301, with
    // nothing booked, none is.
    EXPECT_EQ(count(p.html, R"(fill-opacity="0.45"><title>)"), booked > 0 ? 2 * projected : 0) << loan;
    // The page's tables are the commands' reports.
    EXPECT_EQ(p.data["statement"], statement) << loan;
    EXPECT_EQ(p.data["schedule"], schedule) << loan;
    EXPECT_EQ(body_rows(p.html, "statement"), statement["lines"].size()) << loan;
    EXPECT_EQ(body_rows(p.html, "schedule"), schedule.size()) << loan;
  }
}

TEST_P(WebPages, DownloadsAreWhatTheCommandsPrint) {
  // Runs settled for the download to be compared with their reports: the
  // held loan's result is read back as held, the limited loans' shortfalls
  // as short.
  const Outcome settled = settle("Q2402B", {"--format", "json"});
  ASSERT_EQ(settled.status, kDone) << settled.err;
  // Without a held loan in the report, the comparison of the run's download further down would not
  // cover one.
  ASSERT_NE(settled.out.find("\"held\""), std::string::npos);
  // The monthly payroll with E003 limited: its report lists the shortfall.
  sql("INSERT INTO DEDUCTIBLE (CPR_ID, EMPLEADO, AMOUNT) VALUES ('M2401', 'E003', 300)");
  const Outcome monthly = settle("M2401", {"--format", "table"});
  ASSERT_EQ(monthly.status, kDone) << monthly.err;
  ASSERT_NE(monthly.out.find("Shortfalls: "), std::string::npos) << monthly.out;
  struct Case {
    std::string report;
    PageParameters parameters;
    std::vector<std::string> command;  // without --db and --format
  };
  // Parameters and options don't match one to one: the payoff report is the schedule command with
  // --payoff, and projection "no" stands for the flag --no-projection.
  const std::vector<Case> cases = {
      {"loans", {}, {"loans"}},
      {"loans", {{"employee", "E001"}}, {"loans", "--employee", "E001"}},
      {"loans", {{"loan", kHostileLoan}}, {"loans", "--loan", kHostileLoan}},
      {"statement", {{"loan", "P-101"}}, {"statement", "--loan", "P-101"}},
      {"statement", {{"loan", kHostileLoan}}, {"statement", "--loan", kHostileLoan}},
      {"events", {{"loan", "P-101"}}, {"events", "--loan", "P-101"}},
      {"schedule", {{"loan", "P-102"}}, {"schedule", "--loan", "P-102"}},
      {"schedule", {{"loan", "P-201"}, {"periods", "4"}}, {"schedule", "--loan", "P-201", "--periods", "4"}},
      {"payoff", {{"loan", "P-101"}, {"date", "2024-03-10"}}, {"schedule", "--loan", "P-101", "--payoff", "2024-03-10"}},
      {"postings", {{"period", "Q2401B"}}, {"postings", "--period", "Q2401B"}},
      {"periods", {}, {"periods"}},
      {"balances", {{"as_of", "2024-02-20"}}, {"balances", "--as-of", "2024-02-20"}},
      {"balances", {{"as_of", "2024-02-20"}, {"projection", "no"}},
       {"balances", "--as-of", "2024-02-20", "--no-projection"}},
  };
  for (const Case& c : cases) {
    for (const char* format : {"csv", "json", "table"}) {
      PageParameters p = c.parameters;
      // Set on a copy, so the case's own parameters stay free of a format for the next round and
      // for the message.
      p["format"] = format;
      const app::web::Download d = download(c.report, p);
      std::vector<std::string> args = c.command;
      args.insert(args.end(), {"--format", format});
      EXPECT_EQ(d.body, command(args)) << c.report << " " << format << " " << json(c.parameters);
      // Four letters tell text/... from application/...; what follows in the type is not compared.
      EXPECT_EQ(d.content_type.substr(0, 4), std::string(format) == "csv"    ? "text"
                                             : std::string(format) == "json" ? "appl"
                                                                             : "text");
    }
  }
  // A run's report as its settle printed it; its trace as trace prints it.
  std::string q2402b_run;
  std::string m2401_run;
  // A row comes as ID|CPR_ID, so the number ends at the bar. Matching the bar together with the
  // period compares the whole period name, and the order by ID lets the latest run of a period
  // win.
  for (const std::string& row : open().rows("SELECT ID, CPR_ID FROM RUN ORDER BY ID")) {
    const std::string id = row.substr(0, row.find('|'));
    if (row.ends_with("|Q2402B")) q2402b_run = id;
    if (row.ends_with("|M2401")) m2401_run = id;
  }
  // Compared with the output kept from the settle itself, so the report rebuilt from the store has
  // to equal the one printed while the run was made.
  EXPECT_EQ(download("run", {{"run", q2402b_run}, {"format", "json"}}).body, settled.out);
  EXPECT_EQ(download("run", {{"run", m2401_run}, {"format", "table"}}).body, monthly.out);
  EXPECT_EQ(download("trace", {{"run", q2402b_run}}).body, command({"trace", "--run", q2402b_run}));
  EXPECT_EQ(download("trace", {{"run", "1"}, {"loan", "P-102"}}).body,
            command({"trace", "--run", "1", "--loan", "P-102"}));
  // With no format asked for, the file is CSV. The characters <, > and & of the loan number each
  // become an underscore in its name.
  EXPECT_EQ(download("statement", {{"loan", kHostileLoan}}).file_name, "statement-_script__9.csv");
  // An unknown report gives no value; it isn't refused with a Failure as bad parameters are.
  EXPECT_FALSE(app::web::read_download(*database_, module(), "/download/nothing", {}).has_value());
}

TEST_P(WebPages, RunPageShowsItsReportAPageAtATimeAndATrace) {
  // The debug setting makes the settle record trace lines, which the last part of this test needs.
  const json report = json::parse(settle("Q2402B", {"--format", "json", "--set", "Msp:DebugPgdta=1"}).out);
  const std::string run = std::to_string(report["run"].get<std::int64_t>());
  const std::size_t loans = report["loans"].size();
  // The seven loans less the two of the monthly payroll. Two to a page, they make pages of 2, 2
  // and 1.
  ASSERT_EQ(loans, 5u);
  json joined = json::array();
  for (const std::string n : {"1", "2", "3"}) {
    const app::web::PageContent p = page("/run", {{"run", run}, {"per", "2"}, {"page", n}});
    EXPECT_EQ(p.data["pages"], 3);
    EXPECT_EQ(body_rows(p.html, "run"), p.data["report"]["loans"].size());
    for (const json& l : p.data["report"]["loans"]) joined.push_back(l);
    // Totals are those of the whole run on each of its pages, not sums of the rows shown.
    EXPECT_EQ(p.data["report"]["totals"], report["totals"]);
  }
  EXPECT_EQ(joined, report["loans"]);
  EXPECT_EQ(page("/run", {{"run", run}, {"per", "2"}, {"page", "4"}}).data["report"]["loans"].size(), 0u);
  const app::web::PageContent traced = page("/run", {{"run", run}, {"loan", "P-102"}});
  const std::string trace = command({"trace", "--run", run, "--loan", "P-102"});
  // Two empty traces would be equal too, so the comparison counts only with something in it.
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(traced.data["trace"], trace);
  EXPECT_NE(traced.html.find("<pre>"), std::string::npos);
  EXPECT_NE(refusal("/run", {{"run", "999"}}).find("there is no run 999"), std::string::npos);
  EXPECT_NE(refusal("/run", {}).find("parameter 'run' is missing"), std::string::npos);
}

TEST_P(WebPages, PostingsPageTotalsThePeriodByConceptCode) {
  const json postings = json::parse(command({"postings", "--period", "Q2401B", "--format", "json"}));
  const app::web::PageContent p = page("/postings", {{"period", "Q2401B"}});
  EXPECT_EQ(p.data["postings"], postings);
  EXPECT_EQ(body_rows(p.html, "postings"), postings["codes"].size());
  // The periods offered are those with a run; M2401 and Q2402B aren't settled in this test.
  EXPECT_EQ(p.data["periods"], json({"Q2401B", "Q2402A"}));
  // A missing period is no error here, unlike a missing run: the page comes without postings, to
  // choose one from.
  EXPECT_TRUE(page("/postings", {}).data["postings"].is_null());
  EXPECT_NE(refusal("/postings", {{"period", "Q2403A"}}).find("has no run"), std::string::npos);
  EXPECT_NE(refusal("/loan", {{"loan", "P-999"}}).find("there is no loan 'P-999'"), std::string::npos);
  EXPECT_NE(refusal("/loan", {{"loan", "P-101"}, {"payoff", "2024-13-01"}}).find("is not a date"), std::string::npos);
}

// A server makes pages on many threads at once, each on a connection of its
// own: the loans' projections through the module on each give what they give
// one at a time.
TEST_P(WebPages, LoanPagesOnManyThreadsAreThoseOfOne) {
  const std::vector<std::string> loans = {"P-101", "P-102", "P-201", "P-301", "P-302", "P-103"};
  std::map<std::string, json> alone;
  // The reference results, made one after the other before a thread starts. This also loads the
  // module, so the threads find it ready.
  for (const std::string& loan : loans) alone[loan] = page("/loan", {{"loan", loan}, {"payoff", "2024-04-20"}}).data;
  constexpr int kThreads = 6;
  constexpr int kRounds = 4;
  // Sized before the threads start and never resized while they run; each thread writes to its own
  // element, so no lock is needed.
  std::vector<std::vector<json>> seen(kThreads);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop changes it while the threads run; what is captured by
    // reference lives on until they are joined.
    threads.emplace_back([&, t] {
      try {
        const auto db = store::open(db_);
        for (int round = 0; round < kRounds; ++round) {
          // Shifts the loans by thread and round: thread 5 starts with index 5 and goes on with (5
          // + 1) % 6 = 0. In one round the six threads take six different loans, and each loan is
          // read by four threads.
          const std::string& loan = loans[static_cast<std::size_t>((t + round) % static_cast<int>(loans.size()))];
          seen[static_cast<std::size_t>(t)].push_back(
              app::web::read_page(*db, module(), "/loan", {{"loan", loan}, {"payoff", "2024-04-20"}})->data);
        }
      } catch (const std::exception& e) {
        // An exception that leaves a thread's function ends the whole program, so its text is kept
        // for the main thread to report.
        failures[static_cast<std::size_t>(t)] = e.what();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    const auto i = static_cast<std::size_t>(t);
    EXPECT_EQ(failures[i], "") << t;
    // A thread that failed has fewer results than rounds; stopping here keeps the loop below from
    // reading past their end.
    ASSERT_EQ(seen[i].size(), static_cast<std::size_t>(kRounds)) << t;
    for (int round = 0; round < kRounds; ++round) {
      // The same formula as in the thread, so each result is held against the loan it was made
      // for.
      const std::string& loan = loans[static_cast<std::size_t>((t + round) % static_cast<int>(loans.size()))];
      EXPECT_EQ(seen[i][static_cast<std::size_t>(round)], alone[loan]) << loan;
    }
  }
}

// Runs each test of the suite once on SQLite and once on PostgreSQL, so the expected rows and
// texts must hold for both.
INSTANTIATE_TEST_SUITE_P(Stores, WebPages, ::testing::Values(Store::sqlite, Store::postgresql), store_name);

}  // namespace
