/*
 * Shows a stored run: its heading and totals, one page of its loans, and the trace of one loan
 * when asked for. run_page reads the report and the trace in one read transaction, then renders
 * the report to JSON and works from that document. The loans are taken out of it, cut to the page
 * and put back, so the table and the API show the same ones while the totals still cover the whole
 * run.
 */
#include "web/pages/run_page.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/read_transaction.hpp"
#include "report/report.hpp"
#include "report/stored_run.hpp"
#include "run/trace_log.hpp"
#include "store/dates.hpp"
#include "web/pages/html.hpp"
#include "web/pages/parameters.hpp"

namespace app::web {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// Null is a third answer, shown as "?", and must be tested first because get<bool> throws on it.
std::string yes_no(const nlohmann::json& due) {
  if (due.is_null()) return "?";
  return due.get<bool>() ? "yes" : "no";
}

// A null amount leaves the cell blank, which keeps it apart from a zero.
std::string amount(const nlohmann::json& v, int d) { return v.is_null() ? "" : money_of(v.get<double>(), d); }

}  // namespace

PageContent run_page(store::Database& db, const PageParameters& p) {
  // Accepted numbers start at 1, so 0 can only mean that the run was not given; required_text then
  // fails with the message for a missing parameter.
  const std::int64_t run = number(p, "run", 1, INT64_MAX, 0);
  if (run == 0) required_text(p, "run");
  const std::string loan = optional_text(p, "loan");
  const std::int64_t page_number = number(p, "page", 1, 1'000'000'000, 1);
  const std::int64_t per = number(p, "per", 1, kMostRunLoansPerPage, kRunLoansPerPage);

  db.require_layout();
  ReadTransaction read(db);
  const RunReport report = stored_run_report(db, run);
  // Read in the same transaction as the report, so the two cannot come from different states of
  // the database.
  const std::string trace = loan.empty() ? "" : trace_lines(db, run, loan);
  read.end();

  // The report as settle's --format json has it; the page keeps its loans.
  nlohmann::json doc = nlohmann::json::parse(render(report, Format::json));
  nlohmann::json all = std::move(doc["loans"]);
  // Counted before the loop below moves loans out of the array.
  const auto total = static_cast<std::int64_t>(all.size());
  // Rounds up with a minimum of one: 250 loans at 100 a page make 3 pages, and a run without loans
  // still has page 1.
  const std::int64_t pages = std::max<std::int64_t>(1, (total + per - 1) / per);
  nlohmann::json shown = nlohmann::json::array();
  // Page 3 of 250 loans at 100 a page takes 200 to 249. On a page past the end the start is not
  // below the total, so nothing is taken.
  for (std::int64_t i = (page_number - 1) * per; i < std::min(total, page_number * per); ++i) {
    shown.push_back(std::move(all[static_cast<std::size_t>(i)]));
  }

  PageContent page;
  page.title = fmt::format("Run {} of period {}", run, report.period);
  const int d = report.decimals;
  std::string& h = page.html;
  h += fmt::format(
      R"(<p class="heading">Period {}, type '{}', processing date {}. Payroll type {}: the run holds {} of its {} loans; {} missing.</p>)"
      "\n",
      link("/postings", {{"period", report.period}}, report.period), text(report.type), text(store::iso_date(report.date)), text(report.payroll), report.run_loans,
      report.payroll_loans, report.payroll_loans - report.run_loans);
  // A reference into doc, good only until doc is moved into page.data at the end.
  const nlohmann::json& t = doc["totals"];
  h += fmt::format(R"(<p class="totals">{} loans, {} due, {} with postings; deducted {} (interest {}, capital {}).</p>)"
                   "\n",
                   t["loans"].get<std::int64_t>(), t["due"].get<std::int64_t>(), t["posted"].get<std::int64_t>(),
                   amount(t["deduction"], d), amount(t["interest"], d), amount(t["capital"], d));
  Table table("run", {"Employee", "Loan", "Due", "Deduction", "Interest", "Capital", "Balance before", "CUOTA (MSP)",
                      "Rate %", "Paid", "Status", "Trace"},
              {false, false, false, true, true, true, true, true, true, true, false, false});
  for (const nlohmann::json& r : shown) {
    const std::string key = r["loan"].get<std::string>();
    table.row({link("/loans", {{"employee", r["employee"].get<std::string>()}}, r["employee"].get<std::string>()),
               link("/loan", {{"loan", key}}, key), yes_no(r["due"]), amount(r["deduction"], d),
               amount(r["interest"], d), amount(r["capital"], d), amount(r["balance"], d),
               amount(r["computed_installment"], d), text(fmt::format("{:.6f}", r["rate"].get<double>())),
               r["paid"].is_null() ? "" : std::to_string(r["paid"].get<std::int64_t>()),
               text(r["status"].get<std::string>()),
               link("/run", {{"run", std::to_string(run)}, {"loan", key}, {"page", std::to_string(page_number)}},
                    "trace")});
  }
  if (!shown.empty()) h += table.html();
  // Tells a page past the end from a run that has no loans, which gets no note.
  if (shown.empty() && total > 0) {
    h += fmt::format(R"(<p class="note">Page {} is past the last page, {}.</p>)" "\n", page_number, pages);
  }
  h += fmt::format(R"(<nav class="pager">Page {} of {})", page_number, pages);
  // The links leave out the loan, so moving to another page closes the trace. The default per goes
  // out blank and is read back as the default.
  const auto to = [&](std::int64_t n, const char* label) {
    return " " + link("/run", {{"run", std::to_string(run)}, {"per", per == kRunLoansPerPage ? "" : std::to_string(per)},
                               {"page", std::to_string(n)}},
                      label);
  };
  // From a page past the end this goes to the last page: on page 9 of 3 it leads to 3.
  if (page_number > 1) h += to(std::min(page_number - 1, pages), "previous");
  if (page_number < pages) h += to(page_number + 1, "next");
  h += "</nav>\n";
  h += downloads("run", {{"run", std::to_string(run)}});
  // The section depends on the loan being named, not on lines being found, so a loan without trace
  // lines gets an empty block.
  if (!loan.empty()) {
    h += fmt::format(R"(<section id="trace"><h2>Trace of loan {}</h2>)" "\n<pre>{}</pre>\n", text(loan), text(trace));
    h += fmt::format(R"(<p class="downloads">Download: {}</p>)" "\n",
                     link("/download/trace", {{"run", std::to_string(run)}, {"loan", loan}}, "text"));
    h += "</section>\n";
  }
  h += fmt::format(R"(<p class="downloads">The run's whole trace: {}</p>)" "\n",
                   link("/download/trace", {{"run", std::to_string(run)}}, "text"));

  // Has to follow the table and the tests of `shown` above, since it empties that array.
  doc["loans"] = std::move(shown);
  // A null trace means that no loan was named; an empty text means that the named loan has no
  // lines.
  page.data = {{"report", std::move(doc)}, {"page", page_number}, {"per", per}, {"pages", pages}, {"total", total},
               {"trace", loan.empty() ? nlohmann::json(nullptr) : nlohmann::json(trace)}};
  return page;
}

}  // namespace app::web
