/*
 * Renders the periods table and turns requests on a period into the actions of period_actions.
 * After a close, reopen, skip or discard from the page the summaries are read again, so the table
 * shows the periods as the write left them. Settling from the page takes two steps: the GET runs
 * it dry and shows the report, and the form under that report posts the real one. The other four
 * actions share one helper that registers a page and an API route for each. The buttons shown
 * depend on the user's role and the period's state, while each route states the right it needs
 * once more.
 */
#include "web/actions/period_routes.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "report/periods.hpp"
#include "report/report.hpp"
#include "web/actions/period_actions.hpp"
#include "web/html/frame.hpp"

namespace app::web {
namespace {

using Method = Router::Method;

// The period is escaped here, but `action`, `label` and `more` go in as they are: pass fixed words
// for the first two and ready HTML for `more`. The csrf field ties the POST to the user's session.
std::string action_form(const Exchange& ex, const std::string& action, const std::string& period,
                        const std::string& label, const std::string& more = "") {
  return fmt::format(R"(<form class="inline" method="post" action="/{}">{}<input type="hidden" name="period" )"
                     R"(value="{}">{}<button type="submit" name="do" value="{}">{}</button></form>)",
                     action, csrf_field(ex.session.csrf), h(period), more, action, label);
}

// A button needs both the right and a fitting state. A period neither closed nor skipped gets
// Settle and Skip, and once settled also Close and Discard; a closed or skipped one gets Reopen
// alone. A clerk thus sees no button on a closed period, as reopening takes an admin.
std::string actions_of(const Exchange& ex, const PeriodSummary& p) {
  std::string out;
  const Role role = ex.session.role;
  if (may(role, Right::write) && p.state != "closed" && p.state != "skipped") {
    // A link and not a form, since this GET leads to the dry run; the other buttons post and act
    // at once.
    out += fmt::format(R"(<a class="button" href="/settle?period={}">Settle&hellip;</a> )", h(p.id));
    if (p.state == "settled") {
      out += action_form(ex, "close", p.id, "Close");
      out += action_form(ex, "discard", p.id, "Discard");
    }
    out += action_form(ex, "skip", p.id, "Skip",
                       R"(<input name="reason" placeholder="reason" size="12" aria-label="reason">)");
  }
  if (may(role, Right::reopen) && (p.state == "closed" || p.state == "skipped")) {
    out += action_form(ex, "reopen", p.id, "Reopen");
  }
  return out;
}

std::string runs_of(const PeriodSummary& p) {
  std::string out;
  for (const RunSummary& r : p.runs) {
    // A type C run with 12 loans reads "run 7 (type C): 12 loan(s), settled ...". The parts are
    // joined unescaped because h is applied to the whole line below; escaping one here would
    // escape it twice.
    std::string line = fmt::format("{}: {} loan(s), settled {}{}",
                                   r.type.empty() ? "" : fmt::format(" (type {})", r.type), r.loans, r.settled_at,
                                   r.settled_by.empty() ? "" : " by " + r.settled_by);
    // A closed run tells when it was closed and leaves out missing loans. For one not closed, an
    // absent count and a count of zero both add nothing.
    if (r.closed) {
      line += fmt::format(", closed {}{}", r.closed_at, r.closed_by.empty() ? "" : " by " + r.closed_by);
    } else if (r.missing && *r.missing > 0) {
      line += fmt::format(", lacks {} loan(s) of its payroll", *r.missing);
    }
    out += fmt::format(R"(<a href="/run?run={0}">run {0}</a>{1}<br>)", r.id, h(line));
  }
  return out;
}

// `before` is put in as HTML, so a plain text has to go through notice_box first, as show_done
// does.
std::string periods_body(const Exchange& ex, const PeriodsReport& report, const std::string& before) {
  std::string body = before;
  body += "<h2>Next step</h2><table class=\"next\"><tr><th>Payroll</th><th>Period</th><th>Next step</th></tr>";
  for (const NextStep& n : report.next) {
    body += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td></tr>", h(n.payroll), h(n.period.value_or("")),
                        h(n.step));
  }
  body += "</table><h2>Periods</h2><table class=\"periods\"><tr><th>Period</th><th>Payroll</th><th>Ends</th>"
          "<th>State</th><th>Runs</th><th>Actions</th></tr>";
  for (const PeriodSummary& p : report.periods) {
    // The last two cells are markup made by runs_of and actions_of, which do their own escaping;
    // the others are plain values and are escaped here.
    body += fmt::format(R"(<tr id="period-{}"><td>{}</td><td>{}</td><td>{}</td><td class="state">{}</td>)"
                        "<td>{}</td><td>{}</td></tr>",
                        h(p.id), h(p.id), h(p.payroll), h(p.end), h(p.state), runs_of(p), actions_of(ex, p));
  }
  body += "</table>";
  return body;
}

// In a read transaction of its own.
PeriodsReport read_periods(Site& site) {
  const auto db = site.open();
  db->require_layout();
  return period_summaries(*db);
}

// A write's outcome on the periods page, above the periods as they are now.
void show_done(Exchange& ex, const Done& done) {
  std::string text = done.message;
  for (const std::string& note : done.notes) text += "\nnote: " + note;
  ex.page("Periods", periods_body(ex, read_periods(ex.site), notice_box(text)));
}

nlohmann::json done_json(const Done& done) { return {{"done", done.message}, {"notes", done.notes}}; }

// Plain text: both settle pages pass it through h_lines before it goes into the page.
std::string settle_text(const Settled& s) {
  std::string text = render(s.report, Format::table);
  for (const std::string& note : s.notes) text += "note: " + note + "\n";
  return text;
}

// The comparison is exact, so "False" or "off" counts as yes.
bool flag(const Exchange& ex, const std::string& name) {
  const std::string v = ex.param(name);
  return !v.empty() && v != "0" && v != "false" && v != "no";
}

}  // namespace

void add_period_routes(Router& router) {
  router.page(Method::get, "/periods", Right::read,
              [](Exchange& ex) { ex.page("Periods", periods_body(ex, read_periods(ex.site), "")); });
  router.api(Method::get, "/api/periods", Right::read,
             [](Exchange& ex) { ex.json(render(read_periods(ex.site), Format::json)); });

  // The dry run: what settle would do, then the button that does it.
  router.page(Method::get, "/settle", Right::write, [](Exchange& ex) {
    const std::string period = ex.required("period");
    const std::string type = ex.param("type");
    // A settle that throws ends the request here, so the confirming button appears only under a
    // report that was really produced.
    const Settled dry = settle_action(ex.site, period, type, true);
    // The hidden fields carry the same period and type to the POST. That one settles afresh, so
    // its result can differ from the report shown here if the data has changed in between.
    const std::string body = fmt::format(
        "<p>The dry run of period {}{}: nothing was written. Settle it so?</p>"
        R"(<pre class="report">{}</pre>)"
        R"(<form method="post" action="/settle">{}<input type="hidden" name="period" value="{}">)"
        R"(<input type="hidden" name="type" value="{}"><button type="submit" name="confirm" value="1">Settle )"
        R"(period {}</button> <a href="/periods">Cancel</a></form>)",
        h(period), type.empty() ? "" : h(" (type " + type + ")"), h_lines(settle_text(dry)), csrf_field(ex.session.csrf),
        h(period), h(type), h(period));
    ex.page("Settle " + period + " (dry run)", body);
  });
  router.page(Method::post, "/settle", Right::write, [](Exchange& ex) {
    const std::string period = ex.required("period");
    const Settled settled = settle_action(ex.site, period, ex.param("type"), false);
    ex.page("Settled " + period,
            notice_box(fmt::format("settled run {} of period {}", settled.report.run, period)) +
                fmt::format(R"(<pre class="report">{}</pre><p><a href="/run?run={}">The run's page</a> )"
                            R"(<a href="/periods">Back to the periods</a></p>)",
                            h_lines(settle_text(settled)), settled.report.run));
  });
  router.api(Method::post, "/api/settle", Right::write, [](Exchange& ex) {
    const Settled settled = settle_action(ex.site, ex.required("period"), ex.param("type"), flag(ex, "dry_run"));
    // The rendered report is parsed back into an object so that the notes can be added as one more
    // field beside its own.
    nlohmann::json out = nlohmann::json::parse(render(settled.report, Format::json));
    out["notes"] = settled.notes;
    ex.json(out.dump());
  });

  // `act` is copied into both handlers because they are called after this function has returned;
  // the router is used just while registering, so a reference will do. The name gives both paths:
  // "close" becomes /close and /api/close, and the first must match what action_form posts to.
  const auto period_action = [&router](const std::string& name, Right right, auto act) {
    router.page(Method::post, "/" + name, right, [act](Exchange& ex) { show_done(ex, act(ex)); });
    router.api(Method::post, "/api/" + name, right, [act](Exchange& ex) { ex.json(done_json(act(ex)).dump()); });
  };
  period_action("close", Right::write, [](Exchange& ex) { return close_action(ex.site, ex.required("period")); });
  // Reopening has a right of its own above write: a clerk may close or skip a period but not take
  // it back.
  period_action("reopen", Right::reopen, [](Exchange& ex) { return reopen_action(ex.site, ex.required("period")); });
  // The reason is passed on even when empty; what to make of that is left to skip_period.
  period_action("skip", Right::write,
                [](Exchange& ex) { return skip_action(ex.site, ex.required("period"), ex.param("reason")); });
  // The Discard button sends no type, while an API caller may name one.
  period_action("discard", Right::write,
                [](Exchange& ex) { return discard_action(ex.site, ex.required("period"), ex.param("type")); });
}

}  // namespace app::web
