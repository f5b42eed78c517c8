#include "report.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "csv.hpp"
#include "escape.hpp"
#include "host/runtime.hpp"
#include "store/dates.hpp"
#include "store/money.hpp"

namespace app {

using store::book;
using store::format_minor_units;
using store::from_minor_units;
using store::minor_units;
namespace {

bool paid_off(const LoanResult& r) { return !(r.balance > 0); }

std::string status(const LoanResult& r) {
  if (paid_off(r)) return "paid off";
  if (r.entries > 0) return "posted";
  if (r.rewritten) return "computed";
  if (!r.due) return "no rate";
  return *r.due ? "no installment" : "not due";
}

std::string due_text(const LoanResult& r) {
  if (!r.due) return "?";
  return *r.due ? "yes" : "no";
}

// Kept from a spreadsheet's formulas, as every CSV the program writes.
std::string csv_field(const std::string& s) { return s.empty() ? s : csv::to_cell(s); }

// Amounts in whole minor units, so that every total is the sum of the lines
// it totals.
struct Shown {
  std::int64_t installment;
  std::int64_t interest;
  std::int64_t capital;
  std::int64_t balance;
};

// The installment shown is what the loan pays in the period when it posted,
// its booked parts together; otherwise the installment it keeps, booked.
Shown shown(const LoanResult& r, int decimals) {
  const std::int64_t interest = minor_units(r.interest, decimals);
  const std::int64_t capital = minor_units(r.capital, decimals);
  const std::int64_t installment =
      r.entries > 0 ? interest + capital : minor_units(book(r.installment, decimals), decimals);
  return {installment, interest, capital, minor_units(r.balance, decimals)};
}

struct Totals {
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  std::size_t due = 0;
  std::size_t posted = 0;
};

Totals totals_of(const RunReport& report) {
  Totals t;
  for (const LoanResult& r : report.loans) {
    const Shown s = shown(r, report.decimals);
    t.interest += s.interest;
    t.capital += s.capital;
    if (r.due.value_or(false) && !paid_off(r)) ++t.due;
    if (r.entries > 0) ++t.posted;
  }
  return t;
}

std::string table(const RunReport& report) {
  const int d = report.decimals;
  const auto money = [d](std::int64_t minor) { return format_minor_units(minor, d); };
  std::string out = fmt::format("Run {} of period {}, type '{}', processing date {}{}\n", report.run,
                                escaped(report.period), escaped(report.type), store::iso_date(report.date),
                                report.replaced ? fmt::format(" (replaces run {})", *report.replaced) : "");
  if (report.dry_run) out += "Dry run: nothing of it was written; the database is as it was\n";
  const bool paid = !report.loans.empty() && report.loans.front().paid.has_value();
  out += fmt::format("{:<12} {:<14} {:<4} {:>14} {:>10} {:>12} {:>12} {:>14}{} {}\n", "EMPLOYEE", "LOAN", "DUE",
                     "INSTALLMENT", "RATE %", "INTEREST", "CAPITAL", "BALANCE BEFORE",
                     paid ? fmt::format(" {:>5}", "PAID") : "", "STATUS");
  for (const LoanResult& r : report.loans) {
    const Shown s = shown(r, d);
    out += fmt::format("{:<12} {:<14} {:<4} {:>14} {:>10.6f} {:>12} {:>12} {:>14}{} {}\n", escaped(r.employee),
                       escaped(r.loan), due_text(r), money(s.installment), r.rate, money(s.interest),
                       money(s.capital), money(s.balance), paid ? fmt::format(" {:>5}", r.paid.value_or(0)) : "",
                       status(r));
  }
  const Totals t = totals_of(report);
  out += fmt::format("{:<12} {:<14} {:<4} {:>14} {:>10} {:>12} {:>12}\n", "TOTAL",
                     fmt::format("{} loans", report.loans.size()), t.due, "", "", money(t.interest),
                     money(t.capital));
  out += fmt::format("{} due, {} with postings; posted {} in all\n", t.due, t.posted, money(t.interest + t.capital));
  return out;
}

std::string csv_header() { return "run,period,employee,loan,due,installment,rate,interest,capital,balance,paid,status\n"; }

void csv_rows(const RunReport& report, std::string& out) {
  const int d = report.decimals;
  for (const LoanResult& r : report.loans) {
    const Shown s = shown(r, d);
    out += fmt::format("{},{},{},{},{},{},{},{},{},{},{},{}\n", report.run, csv_field(report.period),
                       csv_field(r.employee), csv_field(r.loan), r.due ? (*r.due ? "1" : "0") : "",
                       format_minor_units(s.installment, d), host::format_real(r.rate),
                       format_minor_units(s.interest, d), format_minor_units(s.capital, d),
                       format_minor_units(s.balance, d), r.paid ? std::to_string(*r.paid) : "", status(r));
  }
}

std::string csv_document(const RunReport& report) {
  std::string out = csv_header();
  csv_rows(report, out);
  return out;
}

nlohmann::ordered_json json_value(const RunReport& report) {
  const int d = report.decimals;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const LoanResult& r : report.loans) {
    const Shown s = shown(r, d);
    nlohmann::ordered_json row;
    row["employee"] = r.employee;
    row["loan"] = r.loan;
    row["due"] = r.due ? nlohmann::ordered_json(*r.due) : nlohmann::ordered_json(nullptr);
    row["installment"] = from_minor_units(s.installment, d);
    row["rate"] = r.rate;
    row["interest"] = from_minor_units(s.interest, d);
    row["capital"] = from_minor_units(s.capital, d);
    row["balance"] = from_minor_units(s.balance, d);
    row["paid"] = r.paid ? nlohmann::ordered_json(*r.paid) : nlohmann::ordered_json(nullptr);
    row["status"] = status(r);
    rows.push_back(std::move(row));
  }
  const Totals t = totals_of(report);
  nlohmann::ordered_json doc;
  doc["run"] = report.run;
  doc["period"] = report.period;
  doc["type"] = report.type;
  doc["date"] = store::iso_date(report.date);
  doc["dry_run"] = report.dry_run;
  doc["replaced"] = report.replaced ? nlohmann::ordered_json(*report.replaced) : nlohmann::ordered_json(nullptr);
  doc["dropped"] = report.dropped;
  doc["kept"] = report.kept;
  doc["loans"] = std::move(rows);
  doc["totals"] = {{"loans", report.loans.size()},
                   {"due", t.due},
                   {"posted", t.posted},
                   {"interest", from_minor_units(t.interest, d)},
                   {"capital", from_minor_units(t.capital, d)}};
  return doc;
}

std::string dump(const nlohmann::ordered_json& doc) {
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string render(const RunReport& report, Format format) {
  switch (format) {
    case Format::csv:
      return csv_document(report);
    case Format::json:
      return dump(json_value(report));
    case Format::table:
    default:
      return table(report);
  }
}


std::string render(const std::vector<RunReport>& reports, Format format) {
  std::string out;
  switch (format) {
    case Format::csv:
      out = csv_header();
      for (const RunReport& r : reports) csv_rows(r, out);
      return out;
    case Format::json: {
      nlohmann::ordered_json runs = nlohmann::ordered_json::array();
      for (const RunReport& r : reports) runs.push_back(json_value(r));
      return dump(runs);
    }
    case Format::table:
    default:
      for (const RunReport& r : reports) out += (out.empty() ? "" : "\n") + table(r);
      return out;
  }
}

}  // namespace app
