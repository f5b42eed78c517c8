/*
 * Formats loan balances as CSV, JSON or a table while they arrive, with totals over all loans, by
 * payroll and by parameter record. The calls go in order: begin() once, loan() for each loan,
 * end() once. Text gathers in Parts and goes to the sink in pieces, and each loan is added to its
 * sums and then forgotten, so memory grows with the number of groups rather than of loans. CSV
 * gets no totals.
 */
#include "report/balances_writer.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

#include "base/escape.hpp"
#include "store/dates.hpp"
#include "store/money.hpp"
#include "tables/csv.hpp"

namespace app {
namespace {

using store::Money;
using json = nlohmann::ordered_json;

// Amounts added up in whole minor units, so that a total is the sum of its rows.
struct Sum {
  std::int64_t loans = 0;
  std::int64_t amount = 0;
  std::int64_t balance = 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  std::int64_t arrears = 0;
  std::int64_t next = 0;

  void add(const LoanBalance& l) {
    ++loans;
    amount += l.amount;
    balance += l.balance;
    interest += l.interest;
    capital += l.capital;
    arrears += l.arrears;
    // Stays right for a loan without a next deduction, whose `next` is left at 0.
    next += l.next;
  }
};

// By the group's key; a loan without one is under nullopt, shown first.
using Groups = std::map<std::optional<std::string>, Sum>;

std::string date_text(const std::optional<host::Date>& day) { return day ? store::iso_date(*day) : std::string(); }

json date_json(const std::optional<host::Date>& day) { return day ? json(store::iso_date(*day)) : json(nullptr); }

json key_json(const std::optional<std::string>& key) { return key ? json(*key) : json(nullptr); }

// Bytes that are not valid UTF-8 are replaced; by default the library would throw on them.
std::string dump(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

// `text` with `pad` before each line but the first.
std::string indented(std::string_view text, std::string_view pad) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

// The order must match the fields in loan(). Arrears come last here, while the table has them
// before the next deduction.
constexpr const char* kCsvHeader =
    "employee,loan,payroll,parameters,amount,balance,interest,capital,next_deduction_on,next_deduction,"
    "next_projected,maturity,arrears\n";

}  // namespace

// What is carried from begin() to end(): the text not yet handed on, the head, and the running
// sums.
struct BalancesWriter::Parts {
  Parts(Format f, Sink s) : format(f), sink(std::move(s)) {}

  Format format;
  Sink sink;
  std::string text;
  // Set by begin(); money() and real() depend on its decimals, so nothing may be formatted before
  // that.
  BalancesHead head;
  Sum all;
  Groups payrolls;
  Groups parameters;

  // With two decimals, 12345 minor units stand for 123.45.
  [[nodiscard]] std::string money(std::int64_t minor) const {
    return Money::of_minor_units(minor, head.decimals).text();
  }
  [[nodiscard]] double real(std::int64_t minor) const { return Money::of_minor_units(minor, head.decimals).real(); }

  void add(std::string_view piece) {
    text += piece;
    // Checked after adding, so a piece may be somewhat longer than 64 KiB but never cuts a text in
    // two.
    if (text.size() >= 64 * 1024) flush();
  }
  void flush() {
    // The text is cleared only once the sink has returned, so it is still here if the sink throws.
    if (!text.empty()) sink(text);
    text.clear();
  }

  [[nodiscard]] json sum_json(const Sum& s) const {
    return {{"loans", s.loans},           {"amount", real(s.amount)},     {"balance", real(s.balance)},
            {"interest", real(s.interest)}, {"capital", real(s.capital)}, {"arrears", real(s.arrears)},
            {"next_deduction", real(s.next)}};
  }
  [[nodiscard]] json groups_json(const Groups& groups, const char* key) const {
    json out = json::array();
    for (const auto& [name, sum] : groups) {
      // The group's key goes in first and the sums are merged in after it; ordered_json keeps that
      // order in the output.
      json g{{key, key_json(name)}};
      g.update(sum_json(sum));
      out.push_back(std::move(g));
    }
    return out;
  }

  [[nodiscard]] std::string table_sum(const std::string& name, const Sum& s) const {
    // The name (36), the count (6), the word "loans" and two spaces take 49 characters, as do the
    // first four columns of a loan's row (12, 14, 10, 10 and three spaces), so the amounts stand
    // under their columns. The empty field fills the place of NEXT ON.
    return fmt::format("{:<36} {:>6} loans {:>14} {:>14} {:>12} {:>12} {:>12} {:<10} {:>14}\n", name, s.loans,
                       money(s.amount), money(s.balance), money(s.interest), money(s.capital), money(s.arrears), "",
                       money(s.next));
  }
  void table_groups(const char* title, const Groups& groups) {
    add(fmt::format("{}\n", title));
    for (const auto& [name, sum] : groups) add(table_sum(name ? escaped(*name) : "(none)", sum));
  }
};

BalancesWriter::BalancesWriter(Format format, Sink out) : parts_(std::make_unique<Parts>(format, std::move(out))) {}

// Defined here because destroying the unique_ptr needs Parts to be a complete type.
BalancesWriter::~BalancesWriter() = default;

void BalancesWriter::begin(const BalancesHead& head) {
  Parts& p = *parts_;
  p.head = head;
  switch (p.format) {
    case Format::csv:
      p.add(kCsvHeader);
      break;
    case Format::json: {
      json doc{{"as_of", store::iso_date(head.as_of)}, {"projected", head.projected}};
      std::string opening = dump(doc);
      // Opens the object for the loans to follow; end() writes the matching close. The cut is
      // right only while `doc` has members.
      opening.resize(opening.size() - 2);  // its closing "\n}"
      p.add(opening + ",\n  \"loans\": [");
      break;
    }
    case Format::table:
    default:
      p.add(fmt::format("Balances as of {}: the closed runs of periods ending on or before it; {}\n",
                        store::iso_date(head.as_of),
                        head.projected ? "next deduction and maturity as projected through the module"
                                       : "not projected: the next deduction only where a closed run made it"));
      p.add(fmt::format("{:<12} {:<14} {:<10} {:<10} {:>14} {:>14} {:>12} {:>12} {:>12} {:<10} {:>14} {}\n",
                        "EMPLOYEE", "LOAN", "PAYROLL", "CMP", "AMOUNT", "BALANCE", "INTEREST", "CAPITAL", "ARREARS",
                        "NEXT ON", "NEXT DEDUCTION", "MATURITY"));
      break;
  }
}

void BalancesWriter::loan(const LoanBalance& l) {
  Parts& p = *parts_;
  switch (p.format) {
    case Format::csv:
      // Without a next deduction its three fields stay empty, so that it cannot be taken for a
      // deduction of 0.
      p.add(fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{}\n", csv::to_cell(l.employee), csv::to_cell(l.loan),
                        l.payroll ? csv::to_cell(*l.payroll) : "", l.parameters ? csv::to_cell(*l.parameters) : "",
                        p.money(l.amount), p.money(l.balance), p.money(l.interest), p.money(l.capital),
                        date_text(l.next_on), l.next_on ? p.money(l.next) : "",
                        l.next_on ? (l.next_projected ? "1" : "0") : "", date_text(l.maturity), p.money(l.arrears)));
      break;
    case Format::json: {
      const json row{{"employee", l.employee},
                     {"loan", l.loan},
                     {"payroll", key_json(l.payroll)},
                     {"parameters", key_json(l.parameters)},
                     {"amount", p.real(l.amount)},
                     {"balance", p.real(l.balance)},
                     {"interest", p.real(l.interest)},
                     {"capital", p.real(l.capital)},
                     {"arrears", p.real(l.arrears)},
                     {"next_deduction_on", date_json(l.next_on)},
                     {"next_deduction", l.next_on ? json(p.real(l.next)) : json(nullptr)},
                     {"next_projected", l.next_on ? json(l.next_projected) : json(nullptr)},
                     {"maturity", date_json(l.maturity)}};
      // `all` still counts only the loans before this one, because the sums are added to after the
      // switch; the first row therefore gets no comma.
      p.add(p.all.loans == 0 ? "\n    " : ",\n    ");
      p.add(indented(dump(row), "    "));
      break;
    }
    case Format::table:
    default:
      // The star marks a deduction made by a closed run, which the last line of the table
      // explains. It counts towards the width of 14, so such an amount stands two characters
      // further left.
      p.add(fmt::format("{:<12} {:<14} {:<10} {:<10} {:>14} {:>14} {:>12} {:>12} {:>12} {:<10} {:>14} {}\n",
                        escaped(l.employee), escaped(l.loan), l.payroll ? escaped(*l.payroll) : "-",
                        l.parameters ? escaped(*l.parameters) : "-", p.money(l.amount), p.money(l.balance),
                        p.money(l.interest), p.money(l.capital), p.money(l.arrears),
                        l.next_on ? date_text(l.next_on) : "-",
                        l.next_on ? p.money(l.next) + (l.next_projected ? "" : " *") : "-",
                        l.maturity ? date_text(l.maturity) : "-"));
      break;
  }
  p.all.add(l);
  // The first loan of a group creates its sum, starting from zeros. Loans without a key share one
  // group.
  p.payrolls[l.payroll].add(l);
  p.parameters[l.parameters].add(l);
}

void BalancesWriter::end() {
  Parts& p = *parts_;
  switch (p.format) {
    case Format::csv:
      break;
    case Format::json: {
      // With no loans the array closes on the line it was opened, as "[]".
      p.add(p.all.loans == 0 ? "]" : "\n  ]");
      const json totals{{"payroll", p.groups_json(p.payrolls, "payroll")},
                        {"parameters", p.groups_json(p.parameters, "parameters")},
                        {"all", p.sum_json(p.all)}};
      // Closes the object that begin() left open, so a document is valid JSON only once this has
      // run.
      p.add(",\n  \"totals\": " + indented(dump(totals), "  ") + "\n}\n");
      break;
    }
    case Format::table:
    default:
      p.add(p.table_sum("TOTAL", p.all));
      p.table_groups("By payroll type (TNM_ID):", p.payrolls);
      p.table_groups("By parameter record (CMP_ID):", p.parameters);
      p.add("* made by a closed run; the others are projected\n");
      break;
  }
  // Needed for CSV too, though it adds nothing at the end: the destructor does not flush, so rows
  // still held would be lost without this call.
  p.flush();
}

}  // namespace app
