#include "report.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "escape.hpp"
#include "host/runtime.hpp"
#include "host/sqlite/dates.hpp"

namespace app {
namespace {

std::string status(const LoanResult& r) {
  if (r.entries > 0) return "posted";
  if (r.rewritten) return "computed";
  if (!r.due) return "no rate";
  return *r.due ? "no installment" : "not due";
}

std::string due_text(const LoanResult& r) {
  if (!r.due) return "?";
  return *r.due ? "yes" : "no";
}

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

struct Totals {
  double interest = 0.0;
  double capital = 0.0;
  std::size_t due = 0;
  std::size_t posted = 0;
};

Totals totals_of(const RunReport& report) {
  Totals t;
  for (const LoanResult& r : report.loans) {
    t.interest += r.interest;
    t.capital += r.capital;
    if (r.due.value_or(false)) ++t.due;
    if (r.entries > 0) ++t.posted;
  }
  return t;
}

std::string table(const RunReport& report) {
  std::string out = fmt::format("Run {} of period {}, type '{}', processing date {}{}\n", report.run,
                                escaped(report.period), escaped(report.type), host::sqlite::iso_date(report.date),
                                report.replaced ? fmt::format(" (replaces run {})", *report.replaced) : "");
  const bool paid = !report.loans.empty() && report.loans.front().paid.has_value();
  out += fmt::format("{:<12} {:<14} {:<4} {:>14} {:>10} {:>12} {:>12}{} {}\n", "EMPLOYEE", "LOAN", "DUE",
                     "INSTALLMENT", "RATE %", "INTEREST", "CAPITAL", paid ? fmt::format(" {:>5}", "PAID") : "",
                     "STATUS");
  for (const LoanResult& r : report.loans) {
    out += fmt::format("{:<12} {:<14} {:<4} {:>14.2f} {:>10.6f} {:>12.2f} {:>12.2f}{} {}\n",
                       escaped(r.employee), escaped(r.loan),
                       due_text(r), r.installment, r.rate, r.interest, r.capital,
                       paid ? fmt::format(" {:>5}", r.paid.value_or(0)) : "", status(r));
  }
  const Totals t = totals_of(report);
  out += fmt::format("{:<12} {:<14} {:<4} {:>14} {:>10} {:>12.2f} {:>12.2f}\n", "TOTAL",
                     fmt::format("{} loans", report.loans.size()), t.due, "", "", t.interest, t.capital);
  out += fmt::format("{} due, {} with postings; posted {:.2f} in all\n", t.due, t.posted, t.interest + t.capital);
  return out;
}

std::string csv(const RunReport& report) {
  std::string out = "run,period,employee,loan,due,installment,rate,interest,capital,paid,status\n";
  for (const LoanResult& r : report.loans) {
    out += fmt::format("{},{},{},{},{},{},{},{},{},{},{}\n", report.run, csv_field(report.period),
                       csv_field(r.employee), csv_field(r.loan), r.due ? (*r.due ? "1" : "0") : "",
                       host::format_real(r.installment), host::format_real(r.rate), host::format_real(r.interest),
                       host::format_real(r.capital), r.paid ? std::to_string(*r.paid) : "", status(r));
  }
  return out;
}

std::string json(const RunReport& report) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const LoanResult& r : report.loans) {
    nlohmann::ordered_json row;
    row["employee"] = r.employee;
    row["loan"] = r.loan;
    row["due"] = r.due ? nlohmann::ordered_json(*r.due) : nlohmann::ordered_json(nullptr);
    row["installment"] = r.installment;
    row["rate"] = r.rate;
    row["interest"] = r.interest;
    row["capital"] = r.capital;
    row["paid"] = r.paid ? nlohmann::ordered_json(*r.paid) : nlohmann::ordered_json(nullptr);
    row["status"] = status(r);
    rows.push_back(std::move(row));
  }
  const Totals t = totals_of(report);
  nlohmann::ordered_json doc;
  doc["run"] = report.run;
  doc["period"] = report.period;
  doc["type"] = report.type;
  doc["date"] = host::sqlite::iso_date(report.date);
  doc["replaced"] = report.replaced ? nlohmann::ordered_json(*report.replaced) : nlohmann::ordered_json(nullptr);
  doc["dropped"] = report.dropped;
  doc["kept"] = report.kept;
  doc["loans"] = std::move(rows);
  doc["totals"] = {{"loans", report.loans.size()}, {"due", t.due}, {"posted", t.posted},
                   {"interest", t.interest},        {"capital", t.capital}};
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string render(const RunReport& report, Format format) {
  switch (format) {
    case Format::csv:
      return csv(report);
    case Format::json:
      return json(report);
    case Format::table:
    default:
      return table(report);
  }
}

}  // namespace app
