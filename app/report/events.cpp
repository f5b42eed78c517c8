/*
 * Renders one loan's events as csv, as a json array or as a table. render() picks the form; the
 * small helpers above it turn an event's amount and term into text or a number, so that the forms
 * agree on which amounts are rates. An absent amount, term or period is an empty cell in csv, null
 * in json and a dash in the table. Names and reasons go through the csv helpers in csv and through
 * escaped() in the table.
 */
#include "report/events.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/escape.hpp"
#include "store/event_kind.hpp"
#include "store/money.hpp"
#include "tables/csv.hpp"

namespace app {
namespace {

// A rate change's amount is its rate, shown as stored; the others' money.
bool is_rate(const LoanEvent& e) { return e.kind == store::kRateEvent; }

std::string amount_text(const LoanEvent& e) {
  // No amount gives an empty text, which csv writes as it is; the table tests the amount first to
  // put its dash there.
  if (!e.amount) return {};
  return is_rate(e) ? fmt::format("{}", *e.amount) : store::Money::booked(*e.amount, e.decimals).text();
}

// Precondition: the event has an amount, as it is dereferenced unchecked. render() tests it before
// the call and writes null otherwise.
double json_amount(const LoanEvent& e) {
  return is_rate(e) ? *e.amount : store::Money::booked(*e.amount, e.decimals).real();
}

// A top-up's new term, in installments; `none` for the others.
std::string term_text(const LoanEvent& e, const char* none) { return e.term ? std::to_string(*e.term) : none; }

}  // namespace

std::string render(const std::string& loan, const std::vector<LoanEvent>& events, Format format) {
  std::string out;
  switch (format) {
    case Format::csv:
      out = "id,loan,kind,date,period,amount,term,reason,recorded_at,recorded_by\n";
      for (const LoanEvent& e : events) {
        out += fmt::format("{},{},{},{},{},{},{},{},{},{}\n", e.id, csv::to_cell(e.loan), csv::to_cell(e.kind),
                           e.date, csv::optional_cell(e.period), amount_text(e), term_text(e, ""),
                           csv::optional_cell(e.reason), e.recorded_at, csv::optional_cell(e.recorded_by));
      }
      return out;
    case Format::json: {
      nlohmann::ordered_json rows = nlohmann::ordered_json::array();
      for (const LoanEvent& e : events) {
        rows.push_back({{"id", e.id},
                        {"loan", e.loan},
                        {"kind", e.kind},
                        {"date", e.date},
                        {"period",
                         e.period.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.period)},
                        {"amount", e.amount ? nlohmann::ordered_json(json_amount(e))
                                            : nlohmann::ordered_json(nullptr)},
                        {"term", e.term ? nlohmann::ordered_json(*e.term) : nlohmann::ordered_json(nullptr)},
                        {"reason", e.reason},
                        {"recorded_at", e.recorded_at},
                        {"recorded_by", e.recorded_by}});
      }
      // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where the default
      // one would throw and lose the whole report.
      return rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    case Format::table:
    default:
      break;
  }
  // Reached by the table alone: with no events csv still gives its header line and json an empty
  // array.
  if (events.empty()) return fmt::format("Loan {} has no events\n", escaped(loan));
  out = fmt::format("Events of loan {}\n", escaped(loan));
  out += fmt::format("{:>6} {:<15} {:<10} {:<14} {:>14} {:>5} {:<20} {:<12} {}\n", "EVENT", "KIND", "DATE",
                     "PERIOD", "AMOUNT", "TERM", "RECORDED", "BY", "REASON");
  for (const LoanEvent& e : events) {
    out += fmt::format("{:>6} {:<15} {:<10} {:<14} {:>14} {:>5} {:<20} {:<12} {}\n", e.id, escaped(e.kind),
                       escaped(e.date), e.period.empty() ? "-" : escaped(e.period), e.amount ? amount_text(e) : "-",
                       term_text(e, "-"), escaped(e.recorded_at), escaped(e.recorded_by), escaped(e.reason));
  }
  return out;
}

}  // namespace app
