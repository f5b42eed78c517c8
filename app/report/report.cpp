/*
 * Writes settlement runs as csv, json or a table, loan by loan, so that a long run need not be
 * held as text. RunWriter does the formatting through begin, one loan call per result, then end;
 * it turns each result into Shown amounts, writes the row and adds it to Totals. Its text goes
 * into an Out, which passes it to a sink in pieces or keeps it whole. ReportWriter wraps this for
 * callers with a sink, while the render functions feed finished reports through the same writer
 * and return the text.
 */
#include "report/report.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <string_view>

#include "base/escape.hpp"
#include "host/runtime.hpp"
#include "store/dates.hpp"
#include "store/money.hpp"
#include "tables/csv.hpp"

namespace app {

using store::Money;
namespace {

// A balance of exactly zero and a negative one both count as paid off.
bool paid_off(const LoanResult& r) { return !(r.balance > 0); }

// Nothing is due on a loan that is paid off, whatever the call found.
std::optional<bool> due(const LoanResult& r) {
  if (paid_off(r)) return false;
  // Stays empty when the call gave no answer: the table then shows "?", csv an empty field, json
  // null.
  return r.due;
}

// The first match wins, so the order is the rule: a written-off loan with no balance reads
// "written off", and a loan with postings that fell short reads "short", not "posted".
std::string_view status(const LoanResult& r) {
  if (r.written_off) return "written off";
  if (!r.started) return "not started";
  if (r.held) return "held";
  if (paid_off(r)) return "paid off";
  // The amounts must add up to more than zero. A shortfall record whose arrears were due and fully
  // deducted goes on to the tests below.
  if (r.shortfall && r.shortfall->arrears_short + r.shortfall->interest_short + r.shortfall->capital_short > 0) {
    return "short";
  }
  if (r.entries > 0) return "posted";
  if (r.rewritten) return "computed";
  // Must precede the last line, which dereferences r.due. Paid-off loans have already returned, so
  // the raw value agrees with due() here.
  if (!r.due) return "no rate";
  return *r.due ? "no installment" : "not due";
}

std::string due_text(const LoanResult& r) {
  const std::optional<bool> d = due(r);
  if (!d) return "?";
  return *d ? "yes" : "no";
}

// Amounts in whole minor units, so that every total is the sum of the lines
// it totals.
struct Shown {
  Money deduction;  // what the period deducts: the booked parts together
  Money interest;
  Money capital;
  Money balance;
  Money computed;  // MSP.CUOTA after the call, booked: not a deduction
  Money arrears;   // arrears of interest recovered
  Money short_of;  // what was due and not deducted
};

// Each part becomes Money before the parts are added, so 1.00 of arrears, 2.50 of interest and
// 10.00 of capital show a deduction of exactly 13.50.
Shown shown(const LoanResult& r, int decimals) {
  const Money interest = Money::booked(r.interest, decimals);
  const Money capital = Money::booked(r.capital, decimals);
  const Money arrears = Money::booked(r.arrears, decimals);
  // Stays zero without a shortfall record, so Totals can add it for each loan without a test.
  Money short_of = Money::zero(decimals);
  if (r.shortfall) {
    short_of = Money::booked(r.shortfall->arrears_short, decimals) +
               Money::booked(r.shortfall->interest_short, decimals) +
               Money::booked(r.shortfall->capital_short, decimals);
  }
  // Filled by position: the order must follow the fields of Shown, several of which share a type
  // and would swap unnoticed.
  return {arrears + interest + capital, interest, capital, Money::booked(r.balance, decimals),
          Money::book(r.installment, decimals), arrears, short_of};
}

// A loan's line in the list of shortfalls: due, deducted and short, each
// with its arrears, interest and capital.
struct ShortLine {
  std::string employee;
  std::string loan;
  Money due;
  Money deducted;
  Money short_of;
  Money arrears_short;
  Money interest_short;
  Money capital_short;
};

// Empty without a shortfall record. With one, a line is made even if nothing is short: json prints
// it, the table filters it out in loan(). If 5 of arrears, 10 of interest and 85 of capital were
// due and 25 of the capital was not deducted, due is 100, deducted 75 and short 25.
std::optional<ShortLine> short_line(const LoanResult& r, const Shown& s, int d) {
  if (!r.shortfall) return std::nullopt;
  const LoanResult::Shortfall& f = *r.shortfall;
  const Money due = Money::booked(f.arrears, d) + Money::booked(f.interest, d) + Money::booked(f.capital, d);
  return ShortLine{r.employee,
                   r.loan,
                   due,
                   s.deduction,
                   s.short_of,
                   Money::booked(f.arrears_short, d),
                   Money::booked(f.interest_short, d),
                   Money::booked(f.capital_short, d)};
}

// The default of 0 decimals only lets RunWriter hold a Totals before begin() knows the run's
// decimals and replaces it.
struct Totals {
  explicit Totals(int decimals = 0)
      : deduction(Money::zero(decimals)),
        interest(Money::zero(decimals)),
        capital(Money::zero(decimals)),
        arrears(Money::zero(decimals)),
        short_of(Money::zero(decimals)) {}

  std::size_t loans = 0;
  Money deduction;
  Money interest;
  Money capital;
  Money arrears;
  Money short_of;
  std::size_t due = 0;
  std::size_t posted = 0;

  void add(const LoanResult& r, const Shown& s) {
    ++loans;
    deduction += s.deduction;
    interest += s.interest;
    capital += s.capital;
    arrears += s.arrears;
    short_of += s.short_of;
    // The qualifier is needed because the member due hides the function of that name. An unknown
    // answer counts as not due.
    if (app::due(r).value_or(false)) ++due;
    if (r.entries > 0) ++posted;
  }
};

// Text on its way to a sink, handed on in pieces; without a sink, kept whole.
class Out {
 public:
  // Only the pointer is kept, so the sink must outlive this object.
  explicit Out(const Sink* sink) : sink_(sink) {}
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  // Text is never split: a piece goes out once the buffer has reached 65536 bytes. With 65000
  // held, adding 1000 sends a single piece of 66000.
  void add(std::string_view text) {
    text_ += text;
    if (sink_ != nullptr && text_.size() >= kPiece) flush();
  }
  // Does nothing without a sink. With one, it has to be called after the last add, or the
  // remainder below the piece size is never sent.
  void flush() {
    if (sink_ == nullptr || text_.empty()) return;
    (*sink_)(text_);
    text_.clear();
  }
  std::string& text() { return text_; }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  const Sink* sink_;
  std::string text_;
};

// json_opening and the padding in RunWriter count on this layout of two spaces per level. Invalid
// UTF-8 is replaced instead of making the dump throw.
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

// The order of these fifteen columns is repeated by hand in csv_row; a column added here must be
// added there in the same place.
constexpr std::string_view kCsvHeader =
    "run,period,employee,loan,due,deduction,interest,capital,balance,computed_installment,rate,paid,status,arrears,"
    "short\n";

// One run's report into `out`. A json document's lines after its first are
// behind `pad`, as in a dump of an array of runs; each piece is what a dump of
// the whole document would hold there.
class RunWriter {
 public:
  // csv_header is false when the caller has already written one header for several runs.
  RunWriter(Format format, Out& out, std::string pad, bool csv_header)
      : format_(format), out_(out), pad_(std::move(pad)), csv_header_(csv_header) {}

  // Keeps a pointer to head, not a copy, so the report must stay alive until end(). One writer
  // serves one run, since the shortfalls it gathers are kept for its lifetime.
  void begin(const RunReport& head) {
    head_ = &head;
    totals_ = Totals(head.decimals);
    switch (format_) {
      case Format::csv:
        if (csv_header_) out_.add(kCsvHeader);
        break;
      case Format::json:
        json_opening();
        break;
      case Format::table:
      default:
        // A replaced run takes precedence: the batch note appears only when no replaced run is
        // given.
        out_.add(fmt::format("Run {} of period {}, type '{}', processing date {}{}\n", head.run,
                             escaped(head.period), escaped(head.type), store::iso_date(head.date),
                             head.replaced ? fmt::format(" (replaces run {})", *head.replaced)
                             : head.batch  ? " (a batch: these loans settled again, the run's others kept)"
                                           : ""));
        // With 120 loans of the payroll type and 118 in the run, 2 are missing.
        out_.add(fmt::format("Payroll type {}: the run holds {} of its {} loans; {} missing\n", escaped(head.payroll),
                             head.run_loans, head.payroll_loans, head.payroll_loans - head.run_loans));
        if (head.dry_run) out_.add("Dry run: nothing of it was written; the database is as it was\n");
        if (head.limited > 0) {
          out_.add(fmt::format("Short pay: {} employee(s) deducted no more than their limit for the period\n",
                               head.limited));
        }
        break;
    }
  }

  void loan(const LoanResult& r) {
    const Shown s = shown(r, head_->decimals);
    switch (format_) {
      case Format::csv:
        csv_row(r, s);
        break;
      case Format::json:
        json_row(r, s);
        break;
      case Format::table:
      default:
        table_row(r, s);
        break;
    }
    // Added only after the row is written, since table_row and json_row take a count of zero to
    // mean the first loan.
    totals_.add(r, s);
    // Only the table has to remember these loans until the end; csv and json put what was short
    // into the row itself.
    if (format_ == Format::table) {
      auto line = short_line(r, s, head_->decimals);
      if (line && line->short_of > Money::zero(head_->decimals)) shortfalls_.push_back(std::move(*line));
    }
  }

  void end() {
    switch (format_) {
      case Format::csv:
        break;
      case Format::json: {
        // With no loans the bracket closes right after the opening one, giving "[]" as a dump
        // does; otherwise it goes on a line of its own.
        out_.add(totals_.loans == 0 ? "]" : "\n" + pad_ + "  ]");
        const nlohmann::ordered_json totals = {{"loans", totals_.loans},
                                               {"due", totals_.due},
                                               {"posted", totals_.posted},
                                               {"deduction", totals_.deduction.real()},
                                               {"interest", totals_.interest.real()},
                                               {"capital", totals_.capital.real()},
                                               {"arrears", totals_.arrears.real()},
                                               {"short", totals_.short_of.real()}};
        // The totals sit one level inside the document, hence two spaces beyond pad_. No newline
        // follows the brace, so the document can also stand as an array element.
        out_.add(",\n" + pad_ + "  \"totals\": " + indented(dump(totals), pad_ + "  ") + "\n" + pad_ + "}");
        break;
      }
      case Format::table:
      default: {
        // The heading normally comes with the first row; a run without loans has had none yet.
        if (totals_.loans == 0) table_heading(false);
        out_.add(fmt::format("{:<12} {:<14} {:<4} {:>12} {:>12} {:>12}\n", "TOTAL",
                             fmt::format("{} loans", totals_.loans), totals_.due, totals_.deduction.text(),
                             totals_.interest.text(), totals_.capital.text()));
        out_.add(fmt::format("{} due, {} with postings; deducted {} in all{}\n", totals_.due, totals_.posted,
                             totals_.deduction.text(),
                             totals_.arrears > Money::zero(head_->decimals)
                                 ? fmt::format(", {} of it arrears of interest", totals_.arrears.text())
                                 : ""));
        table_shortfalls();
        break;
      }
    }
  }

 private:
  // The PAID column is there when the first loan has it: the loans of a run
  // all have it or none does.
  // CUOTA (MSP) and RATE % are the loan's installment and rate as the call
  // left them, whether or not anything was deducted.
  void table_heading(bool paid) {
    // The widths are repeated in table_row and must match. The PAID cell carries its own leading
    // blank, so leaving it out leaves no gap.
    out_.add(fmt::format("{:<12} {:<14} {:<4} {:>12} {:>12} {:>12} {:>14} {:>12} {:>10}{} {}\n", "EMPLOYEE", "LOAN",
                         "DUE", "DEDUCTION", "INTEREST", "CAPITAL", "BALANCE BEFORE", "CUOTA (MSP)", "RATE %",
                         paid ? fmt::format(" {:>5}", "PAID") : "", "STATUS"));
  }

  // Each loan of which arrears were due or a limit left something short:
  // what was due, deducted and short (its arrears of interest, interest and
  // capital). Arrears recovered are in DEDUCTION, in neither INTEREST nor
  // CAPITAL.
  void table_shortfalls() {
    if (shortfalls_.empty()) return;
    out_.add(fmt::format("Shortfalls: {} loan(s), {} not deducted; interest short is owed as arrears, capital short "
                         "stays in the balance\n",
                         shortfalls_.size(), totals_.short_of.text()));
    out_.add(fmt::format("{:<12} {:<14} {:>12} {:>12} {:>12} {:>14} {:>14} {:>14}\n", "EMPLOYEE", "LOAN", "DUE",
                         "DEDUCTED", "SHORT", "ARREARS SHORT", "INTEREST SHORT", "CAPITAL SHORT"));
    for (const ShortLine& l : shortfalls_) {
      out_.add(fmt::format("{:<12} {:<14} {:>12} {:>12} {:>12} {:>14} {:>14} {:>14}\n", escaped(l.employee),
                           escaped(l.loan), l.due.text(), l.deducted.text(), l.short_of.text(),
                           l.arrears_short.text(), l.interest_short.text(), l.capital_short.text()));
    }
  }

  void table_row(const LoanResult& r, const Shown& s) {
    // The first loan settles the layout for the whole table; in a table with the PAID column, a
    // loan without a value shows 0.
    if (totals_.loans == 0) {
      paid_ = r.paid.has_value();
      table_heading(paid_);
    }
    out_.add(fmt::format("{:<12} {:<14} {:<4} {:>12} {:>12} {:>12} {:>14} {:>12} {:>10.6f}{} {}\n",
                         escaped(r.employee), escaped(r.loan), due_text(r), s.deduction.text(), s.interest.text(),
                         s.capital.text(), s.balance.text(), s.computed.text(), r.rate,
                         paid_ ? fmt::format(" {:>5}", r.paid.value_or(0)) : "", status(r)));
  }

  // Built in one buffer, kept from row to row. Text fields are kept from a
  // spreadsheet's formulas, as every CSV the program writes; an empty one is
  // an empty field.
  void csv_row(const LoanResult& r, const Shown& s) {
    // Cleared but not replaced, so that its storage can serve the next row.
    std::string& line = line_;
    line.clear();
    fmt::format_to(std::back_inserter(line), "{},", head_->run);
    if (!head_->period.empty()) csv::append_cell(line, head_->period);
    line += ',';
    if (!r.employee.empty()) csv::append_cell(line, r.employee);
    line += ',';
    if (!r.loan.empty()) csv::append_cell(line, r.loan);
    line += ',';
    // Yes is 1, no is 0 and unknown leaves the field empty.
    const std::optional<bool> is_due = due(r);
    if (is_due) line += *is_due ? '1' : '0';
    // These five follow the header from deduction to computed_installment.
    for (const Money* m : {&s.deduction, &s.interest, &s.capital, &s.balance, &s.computed}) {
      line += ',';
      m->append_text(line);
    }
    line += ',';
    line += host::format_real(r.rate);
    line += ',';
    if (r.paid) fmt::format_to(std::back_inserter(line), "{}", *r.paid);
    line += ',';
    // Appended without quoting: none of the words status() returns holds a comma, quote or line
    // break.
    line += status(r);
    line += ',';
    s.arrears.append_text(line);
    line += ',';
    s.short_of.append_text(line);
    line += '\n';
    out_.add(line);
  }

  // Dumps the head fields as a complete object, cuts off its end and opens the loans array by
  // hand, so that the rows can follow one at a time.
  void json_opening() {
    const RunReport& head = *head_;
    nlohmann::ordered_json doc;
    doc["run"] = head.run;
    doc["period"] = head.period;
    doc["type"] = head.type;
    doc["date"] = store::iso_date(head.date);
    doc["dry_run"] = head.dry_run;
    doc["replaced"] = head.replaced ? nlohmann::ordered_json(*head.replaced) : nlohmann::ordered_json(nullptr);
    doc["batch"] = head.batch;
    doc["kept"] = head.kept;
    doc["payroll"] = head.payroll;
    doc["run_loans"] = head.run_loans;
    doc["payroll_loans"] = head.payroll_loans;
    doc["missing"] = head.payroll_loans - head.run_loans;
    std::string opening = dump(doc);
    // The object is never empty, so its dump ends in a newline and a brace. Without those two
    // characters the text ends after the last field, ready for the comma and "loans".
    opening.resize(opening.size() - 2);  // its closing "\n}"
    out_.add(indented(opening, pad_));
    out_.add(",\n" + pad_ + "  \"loans\": [");
  }

  void json_row(const LoanResult& r, const Shown& s) {
    nlohmann::ordered_json row;
    row["employee"] = r.employee;
    row["loan"] = r.loan;
    const std::optional<bool> is_due = due(r);
    row["due"] = is_due ? nlohmann::ordered_json(*is_due) : nlohmann::ordered_json(nullptr);
    row["deduction"] = s.deduction.real();
    row["interest"] = s.interest.real();
    row["capital"] = s.capital.real();
    row["balance"] = s.balance.real();
    row["computed_installment"] = s.computed.real();
    row["rate"] = r.rate;
    row["paid"] = r.paid ? nlohmann::ordered_json(*r.paid) : nlohmann::ordered_json(nullptr);
    row["status"] = std::string(status(r));
    row["arrears"] = s.arrears.real();
    // Present whenever the result has a shortfall record, even with nothing short. The three parts
    // due are given as the result holds them, the other amounts after conversion to Money.
    if (const auto line = short_line(r, s, head_->decimals)) {
      row["shortfall"] = {{"due", line->due.real()},
                          {"deducted", line->deducted.real()},
                          {"short", line->short_of.real()},
                          {"arrears_due", r.shortfall->arrears},
                          {"interest_due", r.shortfall->interest},
                          {"capital_due", r.shortfall->capital},
                          {"arrears_short", line->arrears_short.real()},
                          {"interest_short", line->interest_short.real()},
                          {"capital_short", line->capital_short.real()}};
    } else {
      row["shortfall"] = nullptr;
    }
    // Elements of the array lie two levels deep, so four spaces beyond the document's own padding.
    const std::string row_pad = pad_ + "    ";
    // The separator goes before a row, because at the time of writing it is not known whether
    // another loan follows.
    out_.add(totals_.loans == 0 ? "\n" : ",\n");
    out_.add(row_pad);
    out_.add(indented(dump(row), row_pad));
  }

  Format format_;
  Out& out_;
  std::string pad_;
  bool csv_header_;
  // Borrowed and null until begin(), so loan() and end() must not be called before it.
  const RunReport* head_ = nullptr;
  Totals totals_;
  bool paid_ = false;
  std::vector<ShortLine> shortfalls_;  // the table's, listed after its totals
  std::string line_;                   // a CSV row's, reused
};

// The one order a RunWriter accepts: begin, the loans, end.
void whole(const RunReport& report, RunWriter& writer) {
  writer.begin(report);
  for (const LoanResult& r : report.loans) writer.loan(r);
  writer.end();
}

}  // namespace

// The order of the members matters: out points to the sink member and run refers to out, so each
// must be constructed after the one it uses. Those addresses also mean a Parts must stay where it
// was built, which holding it through a unique_ptr ensures.
struct ReportWriter::Parts {
  Parts(Format f, Sink s) : format(f), sink(std::move(s)), out(&sink), run(f, out, "", true) {}
  Format format;
  Sink sink;
  Out out;
  RunWriter run;
};

ReportWriter::ReportWriter(Format format, Sink out) : parts_(std::make_unique<Parts>(format, std::move(out))) {}

// Defined here because unique_ptr needs the complete Parts to delete it. It sends nothing on: only
// end() hands over the last text.
ReportWriter::~ReportWriter() = default;

// The head is not copied; it has to live until end() returns.
void ReportWriter::begin(const RunReport& head) { parts_->run.begin(head); }

void ReportWriter::loan(const LoanResult& result) { parts_->run.loan(result); }

// The final newline belongs to a json document standing alone, so it is added here and not in
// RunWriter. The flush comes last, to carry everything written before it.
void ReportWriter::end() {
  parts_->run.end();
  if (parts_->format == Format::json) parts_->out.add("\n");
  parts_->out.flush();
}

std::string render(const RunReport& report, Format format) {
  // Without a sink the text is collected whole, to be moved out at the end.
  Out out(nullptr);
  RunWriter writer(format, out, "", true);
  whole(report, writer);
  if (format == Format::json) out.add("\n");
  return std::move(out.text());
}

std::string render(const std::vector<RunReport>& reports, Format format) {
  Out out(nullptr);
  switch (format) {
    case Format::csv:
      // Written once, also when there are no reports, so the result has its columns in either
      // case.
      out.add(kCsvHeader);
      for (const RunReport& r : reports) {
        RunWriter writer(format, out, "", false);
        whole(r, writer);
      }
      break;
    case Format::json:
      if (reports.empty()) {
        out.add("[]\n");
        break;
      }
      out.add("[");
      for (const RunReport& r : reports) {
        // Comparing addresses finds the first element, which works because the loop takes
        // references into the vector itself.
        out.add(&r == &reports.front() ? "\n  " : ",\n  ");
        // The padding sets each document one level inside the array; its first line is already
        // indented by the separator above.
        RunWriter writer(format, out, "  ", false);
        whole(r, writer);
      }
      out.add("\n]\n");
      break;
    case Format::table:
    default:
      for (const RunReport& r : reports) {
        // One blank line between tables, none before the first.
        if (&r != &reports.front()) out.add("\n");
        RunWriter writer(format, out, "", false);
        whole(r, writer);
      }
      break;
  }
  // text() returns a reference, so without the move the whole report would be copied.
  return std::move(out.text());
}

}  // namespace app
