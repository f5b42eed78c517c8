/*
 * Turns a report name and the page's parameters into a file: its name, its content type and its
 * bytes. download() goes through the known names one after another; each branch reads its own
 * parameters, runs the report and hands the rendered text to file(), which names and types it.
 * Loans and balances are written piece by piece through a sink into one string, the others come
 * back as whole strings. A name that no branch knows gives an empty optional.
 */
#include "web/pages/downloads.hpp"

#include <fmt/format.h>

#include "base/read_transaction.hpp"
#include "ledger/events.hpp"
#include "report/balances.hpp"
#include "report/balances_writer.hpp"
#include "report/events.hpp"
#include "report/loans.hpp"
#include "report/payoff.hpp"
#include "report/periods.hpp"
#include "report/postings.hpp"
#include "report/schedule.hpp"
#include "report/statement.hpp"
#include "report/stored_run.hpp"
#include "run/trace_log.hpp"
#include "web/pages/parameters.hpp"

namespace app::web {
namespace {

// A part of a file name: what could not stand in one becomes '_'.
std::string name_part(std::string_view text) {
  // Goes byte by byte, so a slash, a quote or a space becomes one '_', and a two-byte UTF-8 letter
  // becomes two: "A/12" gives "A_12".
  std::string out;
  for (const char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_';
    out += plain ? c : '_';
  }
  return out;
}

// The key tells files of one report apart: report "statement" with key "A/12" as csv is
// "statement-A_12.csv". With an empty key the dash goes too, as in "periods.csv".
Download file(std::string_view report, std::string_view key, Format format, std::string body) {
  const char* extension = format == Format::csv ? "csv" : format == Format::json ? "json" : "txt";
  const char* type = format == Format::csv    ? "text/csv; charset=utf-8"
                     : format == Format::json ? "application/json"
                                              : "text/plain; charset=utf-8";
  std::string name(report);
  if (!key.empty()) name += "-" + name_part(key);
  return {fmt::format("{}.{}", name, extension), type, std::move(body)};
}

// Turns a parameter that was not given into an empty list, not into a list that holds an empty
// name.
std::vector<std::string> one_or_none(const std::string& value) {
  if (value.empty()) return {};
  return {value};
}

}  // namespace

std::optional<Download> download(store::Database& db, const Module& module, std::string_view report,
                                 const PageParameters& p) {
  // Read before the report is chosen, so the format parameter is looked at for every report, trace
  // included.
  const Format format = web::format(p);
  std::string body;
  // Appends to `body` by reference; `body` must outlive the writer and may be moved out only after
  // writer.end().
  const Sink into = [&body](std::string_view piece) { body += piece; };
  if (report == "loans") {
    const std::string loan = optional_text(p, "loan");
    const std::string employee = optional_text(p, "employee");
    LoansWriter writer(format, into);
    read_loan_standings(
        db, {one_or_none(loan), one_or_none(employee)}, [&writer](int d) { writer.begin(d); },
        [&writer](const LoanStanding& l) { writer.loan(l); });
    writer.end();
    // With both filters given, the loan names the file.
    return file(report, !loan.empty() ? loan : employee, format, std::move(body));
  }
  if (report == "balances") {
    BalancesOptions options;
    const auto as_of = optional_date(p, "as_of");
    // Reached without a date; the dereference below counts on required_text() throwing for the
    // absent value. The payoff and run branches use the same pattern.
    if (!as_of) required_text(p, "as_of");
    options.as_of = *as_of;
    // With projection=no the module pointer is left as BalancesOptions sets it, which is how the
    // projection is left out.
    if (choice(p, "projection", "yes|no", "yes") == "yes") options.module = &module;
    BalancesWriter writer(format, into);
    read_balances(
        db, options, [&writer](const BalancesHead& head) { writer.begin(head); },
        [&writer](const LoanBalance& l) { writer.loan(l); });
    writer.end();
    return file(report, optional_text(p, "as_of"), format, std::move(body));
  }
  if (report == "statement") {
    const std::string loan = required_text(p, "loan");
    return file(report, loan, format, render(loan_statement(db, loan), format));
  }
  if (report == "events") {
    const std::string loan = required_text(p, "loan");
    db.require_layout();
    std::vector<LoanEvent> events;
    {
      // The block ends the read transaction once the events are in memory, before they are
      // rendered.
      const ReadTransaction read(db);
      events = loan_events(db, loan);
    }
    return file(report, loan, format, render(loan, events, format));
  }
  if (report == "schedule" || report == "payoff") {
    ScheduleOptions options;
    options.loan = required_text(p, "loan");
    if (report == "payoff") {
      const auto day = optional_date(p, "date");
      if (!day) required_text(p, "date");
      options.until = *day;
      // The same settings as the quote on the loan page: project up to the day and on to the next
      // charge, then let payoff() work on that schedule.
      options.to_next_charge = true;
      const Schedule schedule = project(db, module, options);
      return file(report, options.loan, format, render(payoff(schedule, *day), schedule, format));
    }
    // The upper bound is checked before the number is narrowed to int.
    if (const auto n = optional_number(p, "periods", 1, kMaxProjectedPeriods)) options.periods = static_cast<int>(*n);
    options.until = optional_date(p, "until");
    if (const std::string payroll = optional_text(p, "payroll"); !payroll.empty()) options.payroll = payroll;
    return file(report, options.loan, format, render(project(db, module, options), format));
  }
  if (report == "run") {
    const auto run = optional_number(p, "run", 1, INT64_MAX);
    if (!run) required_text(p, "run");
    return file(report, std::to_string(*run), format, render(stored_run_report(db, *run), format));
  }
  if (report == "trace") {
    const auto run = optional_number(p, "run", 1, INT64_MAX);
    const std::string loan = optional_text(p, "loan");
    // Both filters of the trace are optional; an empty loan is passed as no loan at all.
    std::optional<std::string> of_loan;
    if (!loan.empty()) of_loan = loan;
    body = trace_lines(db, run, of_loan);
    // Trace has one form, text, so the file is .txt whatever format was asked for.
    return file(report, run ? std::to_string(*run) : "", Format::table, std::move(body));
  }
  if (report == "postings") {
    const std::string period = required_text(p, "period");
    return file(report, period, format, render(period_postings(db, period), format));
  }
  if (report == "periods") return file(report, "", format, render(period_summaries(db), format));
  return std::nullopt;
}

}  // namespace app::web
