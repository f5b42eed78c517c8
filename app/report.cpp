/*
 * Writes the result of a run as a table, CSV or JSON, one row at a time. The rows come from a
 * LoanRows, pass through shown(), which turns amounts into whole minor units, and go as text to an
 * Out, which either hands pieces to a sink or keeps the whole. Totals are gathered while the rows
 * pass, so they can only be written after them. Both ways of rendering share the same writers,
 * which keeps streamed and in-memory reports alike.
 */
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

// Written as a negation so that a balance that is not a number counts as paid off too.
bool paid_off(const LoanResult& r) { return !(r.balance > 0); }

// The first test that holds wins: a loan without balance reads "paid off" even if it has entries,
// and one with entries never reads "computed". `due` is tested for a value before it is read.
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
  // shown() fills these by position; as the four share a type, a change of order here would swap
  // amounts without a compile error.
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
  // With two decimals, interest 12.50 and capital 87.50 show as 1250 + 8750 = 10000, whatever
  // installment the loan keeps. The sum is taken from the rounded parts, so a row's installment
  // always equals the two columns beside it.
  const std::int64_t installment =
      r.entries > 0 ? interest + capital : minor_units(book(r.installment, decimals), decimals);
  return {installment, interest, capital, minor_units(r.balance, decimals)};
}

// Running counts and sums of the rows seen so far. The JSON writer also reads `loans` to tell the
// first row from the later ones.
struct Totals {
  std::size_t loans = 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  std::size_t due = 0;
  std::size_t posted = 0;

  void add(const LoanResult& r, const Shown& s) {
    ++loans;
    interest += s.interest;
    capital += s.capital;
    // A loan whose due state is unknown is not counted, nor is one already paid off, though its
    // row may still say it is due.
    if (r.due.value_or(false) && !paid_off(r)) ++due;
    if (r.entries > 0) ++posted;
  }
};

// Text on its way to a sink, handed on in pieces; without a sink, kept whole.
class Out {
 public:
  // The sink is borrowed, not copied: it must outlive this object.
  explicit Out(const Sink* sink) : sink_(sink) {}
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  // A piece may exceed kPiece by part of the last text added, since a text is never split.
  void add(std::string_view text) {
    text_ += text;
    if (sink_ != nullptr && text_.size() >= kPiece) flush();
  }
  // Has to be called once more after the last add(): what is below kPiece stays in `text_` until
  // then. Without a sink it does nothing, so the text stays whole.
  void flush() {
    if (sink_ == nullptr || text_.empty()) return;
    (*sink_)(text_);
    text_.clear();
  }
  // Gives a reference so that render() can move the finished text out instead of copying it.
  std::string& text() { return text_; }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  const Sink* sink_;
  std::string text_;
};

// The rows of a report held in memory.
class Collected final : public LoanRows {
 public:
  // Refers to the caller's vector, which must outlive this object; the render functions make it as
  // a temporary that lasts for the one call.
  explicit Collected(const std::vector<LoanResult>& loans) : loans_(loans) {}
  void each(const std::function<void(const LoanResult&)>& row) const override {
    for (const LoanResult& r : loans_) row(r);
  }

 private:
  const std::vector<LoanResult>& loans_;
};

void table(const RunReport& head, const LoanRows& rows, Out& out) {
  const int d = head.decimals;
  const auto money = [d](std::int64_t minor) { return format_minor_units(minor, d); };
  out.add(fmt::format("Run {} of period {}, type '{}', processing date {}{}\n", head.run, escaped(head.period),
                      escaped(head.type), store::iso_date(head.date),
                      head.replaced ? fmt::format(" (replaces run {})", *head.replaced) : ""));
  if (head.dry_run) out.add("Dry run: nothing of it was written; the database is as it was\n");
  // The PAID column is there when the first loan has it: the loans of a run
  // all have it or none does.
  const auto heading = [&out](bool paid) {
    out.add(fmt::format("{:<12} {:<14} {:<4} {:>14} {:>10} {:>12} {:>12} {:>14}{} {}\n", "EMPLOYEE", "LOAN", "DUE",
                        "INSTALLMENT", "RATE %", "INTEREST", "CAPITAL", "BALANCE BEFORE",
                        paid ? fmt::format(" {:>5}", "PAID") : "", "STATUS"));
  };
  Totals t;
  bool paid = false;
  rows.each([&](const LoanResult& r) {
    if (t.loans == 0) {
      paid = r.paid.has_value();
      heading(paid);
    }
    const Shown s = shown(r, d);
    t.add(r, s);
    out.add(fmt::format("{:<12} {:<14} {:<4} {:>14} {:>10.6f} {:>12} {:>12} {:>14}{} {}\n", escaped(r.employee),
                        escaped(r.loan), due_text(r), money(s.installment), r.rate, money(s.interest),
                        money(s.capital), money(s.balance), paid ? fmt::format(" {:>5}", r.paid.value_or(0)) : "",
                        status(r)));
  });
  // No row came, so the heading has not been written yet; an empty run still gets one above its
  // zero totals.
  if (t.loans == 0) heading(false);
  out.add(fmt::format("{:<12} {:<14} {:<4} {:>14} {:>10} {:>12} {:>12}\n", "TOTAL", fmt::format("{} loans", t.loans),
                      t.due, "", "", money(t.interest), money(t.capital)));
  out.add(fmt::format("{} due, {} with postings; posted {} in all\n", t.due, t.posted, money(t.interest + t.capital)));
}

// The order of the names must match the fields in csv_rows(). The header stands apart from the
// rows so that several runs can share a single one.
constexpr std::string_view kCsvHeader = "run,period,employee,loan,due,installment,rate,interest,capital,balance,paid,status\n";

void csv_rows(const RunReport& head, const LoanRows& rows, Out& out) {
  const int d = head.decimals;
  rows.each([&](const LoanResult& r) {
    const Shown s = shown(r, d);
    out.add(fmt::format("{},{},{},{},{},{},{},{},{},{},{},{}\n", head.run, csv_field(head.period),
                        csv_field(r.employee), csv_field(r.loan), r.due ? (*r.due ? "1" : "0") : "",
                        format_minor_units(s.installment, d), host::format_real(r.rate),
                        format_minor_units(s.interest, d), format_minor_units(s.capital, d),
                        format_minor_units(s.balance, d), r.paid ? std::to_string(*r.paid) : "", status(r)));
  });
}

// With `replace`, bytes that are not valid UTF-8 come out as the replacement character; the
// library's default would throw in the middle of a report.
std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// `text` with `pad` before each line but the first.
std::string indented(std::string_view text, std::string_view pad) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

// The document of one run, its lines after the first behind `pad`: what a
// dump of the whole document at that depth would be, made a row at a time.
void json_document(const RunReport& head, const LoanRows& rows, Out& out, const std::string& pad) {
  const int d = head.decimals;
  nlohmann::ordered_json doc;
  doc["run"] = head.run;
  doc["period"] = head.period;
  doc["type"] = head.type;
  doc["date"] = store::iso_date(head.date);
  doc["dry_run"] = head.dry_run;
  doc["replaced"] = head.replaced ? nlohmann::ordered_json(*head.replaced) : nlohmann::ordered_json(nullptr);
  doc["dropped"] = head.dropped;
  doc["kept"] = head.kept;
  std::string opening = dump(doc);
  // Leaves the object open so that the loans can be added as they come. Cutting two characters
  // relies on `doc` having members: an empty object is dumped as "{}", without a line break.
  opening.resize(opening.size() - 2);  // its closing "\n}"
  out.add(indented(opening, pad));
  out.add(",\n" + pad + "  \"loans\": [");
  const std::string row_pad = pad + "    ";
  Totals t;
  rows.each([&](const LoanResult& r) {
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
    // The separator goes before each row, as it is not known whether another follows. `t` must be
    // added to only afterwards, or the first row would get a comma.
    out.add(t.loans == 0 ? "\n" : ",\n");
    out.add(row_pad);
    // The pad before the row's first line was added just above; this sets only the lines after it.
    out.add(indented(dump(row), row_pad));
    t.add(r, s);
  });
  // Without rows the bracket closes at once and gives "[]".
  out.add(t.loans == 0 ? "]" : "\n" + pad + "  ]");
  const nlohmann::ordered_json totals = {{"loans", t.loans},
                                         {"due", t.due},
                                         {"posted", t.posted},
                                         {"interest", from_minor_units(t.interest, d)},
                                         {"capital", from_minor_units(t.capital, d)}};
  // Ends without a line break, because in an array of runs a comma may have to follow directly;
  // the callers add the line break.
  out.add(",\n" + pad + "  \"totals\": " + indented(dump(totals), pad + "  ") + "\n" + pad + "}");
}

void write(const RunReport& head, const LoanRows& rows, Format format, Out& out) {
  switch (format) {
    case Format::csv:
      out.add(kCsvHeader);
      csv_rows(head, rows, out);
      break;
    case Format::json:
      json_document(head, rows, out, "");
      out.add("\n");
      break;
    case Format::table:
    default:
      table(head, rows, out);
      break;
  }
}

}  // namespace

void write_report(const RunReport& head, const LoanRows& rows, Format format, const Sink& sink) {
  Out out(&sink);
  write(head, rows, format, out);
  // Hands on the tail, which for a short report is all of it.
  out.flush();
}

std::string render(const RunReport& report, Format format) {
  Out out(nullptr);
  write(report, Collected(report.loans), format, out);
  return std::move(out.text());
}

std::string render(const std::vector<RunReport>& reports, Format format) {
  // No sink: the reports are already in memory, and so is the text made of them.
  Out out(nullptr);
  switch (format) {
    case Format::csv:
      out.add(kCsvHeader);
      for (const RunReport& r : reports) csv_rows(r, Collected(r.loans), out);
      break;
    case Format::json:
      // Kept apart so that no reports give "[]" on one line rather than brackets around an empty
      // line.
      if (reports.empty()) {
        out.add("[]\n");
        break;
      }
      out.add("[");
      for (const RunReport& r : reports) {
        // The first report is known by its address, so equal reports are still separated properly.
        // The pad of two spaces sets each document one level inside the array.
        out.add(&r == &reports.front() ? "\n  " : ",\n  ");
        json_document(r, Collected(r.loans), out, "  ");
      }
      out.add("\n]\n");
      break;
    case Format::table:
    default:
      for (const RunReport& r : reports) {
        if (&r != &reports.front()) out.add("\n");
        table(r, Collected(r.loans), out);
      }
      break;
  }
  return std::move(out.text());
}

}  // namespace app
