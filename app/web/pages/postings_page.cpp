/*
 * Shows a period's deductions by concept code, below a form for choosing among the periods that
 * have a run. postings_page reads the list and, when a period is named, its postings in one read
 * transaction, then renders them. The report's own JSON is both the answer for the API and the
 * source of the totals in the HTML.
 */
#include "web/pages/postings_page.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/read_transaction.hpp"
#include "report/postings.hpp"
#include "web/pages/html.hpp"
#include "web/pages/parameters.hpp"

namespace app::web {
namespace {

// The periods with a run, in the order they end.
std::vector<std::string> settled_periods(store::Database& db) {
  // EXISTS gives a period once however many runs it has, and the ID settles the order of periods
  // that end on the same day.
  store::Stmt s = db.prepare(
      "SELECT rtrim(C.ID) FROM CPR C WHERE EXISTS (SELECT 1 FROM RUN R WHERE R.CPR_ID = C.ID) ORDER BY C.F_Fin, C.ID");
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

}  // namespace

PageContent postings_page(store::Database& db, const PageParameters& p) {
  const std::string period = optional_text(p, "period");
  db.require_layout();
  ReadTransaction read(db);
  const std::vector<std::string> periods = settled_periods(db);
  std::optional<PeriodPostings> postings;
  // The period is not checked against the list; period_postings gets whatever was named.
  if (!period.empty()) postings = period_postings(db, period);
  read.end();

  PageContent page;
  page.title = period.empty() ? "Postings by concept code" : fmt::format("Postings of period {}", period);
  std::string& h = page.html;
  std::string options;
  for (const std::string& id : periods) {
    options += fmt::format(R"(<option value="{0}"{1}>{0}</option>)", text(id), id == period ? " selected" : "");
  }
  h += fmt::format(R"(<form class="period" method="get" action="/postings"><label>Period <select name="period">{}</select></label> <button type="submit">Show</button></form>)"
                   "\n",
                   options);
  // "postings" stays null when no period was named, and the page then ends after the form.
  page.data = {{"periods", periods}, {"postings", nullptr}};
  if (!postings) return page;

  const nlohmann::json doc = nlohmann::json::parse(render(*postings, Format::json));
  page.data["postings"] = doc;
  const int d = postings->decimals;
  // The state closes the sentence in one of three ways: an open run says that its postings do not
  // count yet, another gives its state, followed by the closing time when there is one.
  h += fmt::format(R"(<p class="heading">Period {} (payroll type {}, ends {}): {}, run {}{}.</p>)" "\n",
                   text(postings->period), text(postings->payroll), text(postings->end),
                   link("/run", {{"run", std::to_string(postings->run)}}, "its report"), postings->run,
                   text(postings->state == "open" ? ", open: its postings do not count yet"
                        : postings->closed_at.empty() ? ", " + postings->state
                                                      : ", " + postings->state + " at " + postings->closed_at));
  Table t("postings", {"Code", "Role", "Loans", "Amount"}, {false, false, true, true});
  // Added up from the integer amounts of the rows, so it goes through money; the totals taken from
  // the JSON are doubles and go through money_of.
  std::int64_t amount = 0;
  for (const CodeTotal& c : postings->codes) {
    t.row({text(c.code), text(c.role), std::to_string(c.loans), money(c.amount, d)});
    amount += c.amount;
  }
  const nlohmann::json& totals = doc["totals"];
  t.foot({"Total", text(fmt::format("{} codes", postings->codes.size())),
          std::to_string(totals["postings"].get<std::int64_t>()), money(amount, d)});
  h += t.html();
  h += fmt::format(R"(<p class="totals">Interest {}, capital {}; {} posting(s) for {} loan(s).</p>)" "\n",
                   money_of(totals["interest"].get<double>(), d), money_of(totals["capital"].get<double>(), d),
                   totals["postings"].get<std::int64_t>(), postings->loans);
  // The link names the period as the report gives it, not as the request wrote it.
  h += downloads("postings", {{"period", postings->period}});
  return page;
}

}  // namespace app::web
