/*
 * Summarizes every period with its runs, works out its state and the next step to take, and
 * renders the result as CSV, JSON or a table. period_summaries does the reading and deciding,
 * while render only formats what the report holds. Amounts are kept as integer minor units in
 * between, and the report carries the number of decimals needed to turn them back. The queries for
 * runs and postings are prepared once and used again for each period and each run, so they are
 * reset after every pass.
 */
#include "periods.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "csv.hpp"
#include "decimals.hpp"
#include "exit_status.hpp"
#include "load.hpp"
#include "store/money.hpp"
#include "period_order.hpp"

namespace app {

using store::Stmt;

PeriodsReport period_summaries(store::Database& db) {
  db.require_layout();
  PeriodsReport report;
  std::vector<Problem> problems;
  report.decimals = money_decimals(db, problems);
  if (!problems.empty()) throw Failure(Exit::bad_input, describe(problems).substr(2));
  const int d = report.decimals;

  Stmt periods = db.prepare("SELECT rtrim(ID), rtrim(TNM_ID), F_Fin FROM CPR ORDER BY F_Fin, ID");
  Stmt runs = db.prepare(
      "SELECT R.ID, R.RUN_TYPE, R.SETTLED_AT, R.CLOSED_AT, R.CLOSED, "
      "(SELECT count(*) FROM RESULT S WHERE S.RUN_ID = R.ID) FROM RUN R WHERE R.CPR_ID = ?1 ORDER BY R.ID");
  Stmt parts = db.prepare("SELECT ROLE, BOOKED FROM TAB_N WHERE RUN_ID = ?1");
  Stmt last_closed = db.prepare("SELECT max(C.F_Fin) FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID WHERE R.CLOSED = 1");
  // The latest end among closed periods, of whatever payroll type. The loop compares it as text
  // with each period's end, and takes empty text to mean that nothing is closed yet.
  const std::string closed_until = last_closed.step() ? last_closed.text(0) : std::string();

  while (periods.step()) {
    PeriodSummary p;
    p.id = periods.text(0);
    p.payroll = periods.text(1);
    p.end = periods.text(2);
    runs.bind(1, p.id);
    bool closed = false;
    bool open_ordinary = false;
    while (runs.step()) {
      RunSummary r;
      r.id = runs.integer(0);
      r.type = runs.text(1);
      r.settled_at = runs.text(2);
      r.closed_at = runs.text(3);
      r.closed = runs.integer(4) != 0;
      r.loans = runs.integer(5);
      // Each posting becomes minor units before it is added, so binary fractions do not build up:
      // with two decimals, 0.10 and 0.20 add up as 10 + 20 = 30. A ROLE other than "I" counts as
      // capital.
      parts.bind(1, r.id);
      while (parts.step()) (parts.text(0) == "I" ? r.interest : r.capital) += minor_units(parts.real(1), d);
      // SQLite does not accept new bindings on a statement that has not been reset after stepping.
      parts.reset();
      // One closed run is enough to make the period closed, even with an unclosed run beside it.
      closed = closed || r.closed;
      open_ordinary = open_ordinary || (!r.closed && !is_recompute_run(r.type));
      p.runs.push_back(std::move(r));
    }
    runs.reset();
    // The order of these tests matters: a period with unclosed runs that ends before the latest
    // closed one is "passed over", not "settled", because it can no longer be settled. "settled"
    // also covers a period whose only run is of type "C".
    if (closed) {
      p.state = "closed";
    } else if (!closed_until.empty() && p.end < closed_until) {
      p.state = "passed over";
    } else if (!p.runs.empty()) {
      p.state = "settled";
    } else {
      p.state = "not settled";
    }
    // Periods arrive by end date, so the first one that passes is the earliest still to be done,
    // and later ones leave it alone.
    if (!report.next && !closed && (closed_until.empty() || p.end > closed_until)) {
      report.next = p.id;
      // A period with only a "C" run is told to settle, since such a run cannot be closed.
      report.next_step =
          open_ordinary
              ? fmt::format("close period '{}' (ends {}), or settle it again", p.id, p.end)
              : fmt::format("settle period '{}' (ends {}), then close it", p.id, p.end);
    }
    // Moves p away, so everything taken from it for the next step has to be read before this.
    report.periods.push_back(std::move(p));
  }
  if (!report.next) {
    report.next_step = report.periods.empty() ? "there is no period yet: add periods to CPR (pgdta import --table CPR)"
                                              : "every period is closed: add the next period to CPR";
  }
  return report;
}

std::string render(const PeriodsReport& report, Format format) {
  const int d = report.decimals;
  const auto money = [d](std::int64_t minor) { return format_minor_units(minor, d); };
  std::string out;
  switch (format) {
    case Format::csv:
      out = "period,payroll,end,state,run,type,settled_at,closed_at,loans,interest,capital\n";
      for (const PeriodSummary& p : report.periods) {
        const std::string head =
            fmt::format("{},{},{},{}", csv::to_cell(p.id), csv::to_cell(p.payroll), p.end, p.state);
        // A period without runs still gets a line: four fields from the head and seven empty ones
        // make up the eleven columns.
        if (p.runs.empty()) out += head + ",,,,,,,\n";
        // The period's fields are repeated for each run, so every line can be read by itself.
        for (const RunSummary& r : p.runs) {
          out += fmt::format("{},{},{},{},{},{},{},{}\n", head, r.id, csv::to_cell(r.type), r.settled_at, r.closed_at,
                             r.loans, money(r.interest), money(r.capital));
        }
      }
      return out;
    case Format::json: {
      nlohmann::ordered_json periods = nlohmann::ordered_json::array();
      for (const PeriodSummary& p : report.periods) {
        nlohmann::ordered_json runs = nlohmann::ordered_json::array();
        for (const RunSummary& r : p.runs) {
          // A run without a closing time gets null here, where CSV leaves the field empty; amounts
          // are turned back from minor units into numbers.
          runs.push_back({{"run", r.id},
                          {"type", r.type},
                          {"settled_at", r.settled_at},
                          {"closed_at", r.closed_at.empty() ? nlohmann::ordered_json(nullptr)
                                                            : nlohmann::ordered_json(r.closed_at)},
                          {"closed", r.closed},
                          {"loans", r.loans},
                          {"interest", from_minor_units(r.interest, d)},
                          {"capital", from_minor_units(r.capital, d)}});
        }
        periods.push_back(
            {{"period", p.id}, {"payroll", p.payroll}, {"end", p.end}, {"state", p.state}, {"runs", std::move(runs)}});
      }
      nlohmann::ordered_json doc{{"periods", std::move(periods)},
                                 {"next", report.next ? nlohmann::ordered_json(*report.next) : nlohmann::ordered_json(nullptr)},
                                 {"next_step", report.next_step}};
      // Bytes that are not valid UTF-8 are replaced in the output; by default, dump would throw on
      // them and no report would appear.
      return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    // The table is built below the switch, which also serves any other format value.
    case Format::table:
    default:
      break;
  }
  out = fmt::format("{:<14} {:<10} {:<10} {:<12} {:>5} {:<5} {:<20} {:<20} {:>6} {:>12} {:>12}\n", "PERIOD",
                    "PAYROLL", "ENDS", "STATE", "RUN", "TYPE", "SETTLED AT", "CLOSED AT", "LOANS", "INTEREST",
                    "CAPITAL");
  for (const PeriodSummary& p : report.periods) {
    // The widths are minimums: a longer ID pushes the columns to its right along and is not cut.
    const std::string head = fmt::format("{:<14} {:<10} {:<10} {:<12}", p.id, p.payroll, p.end, p.state);
    if (p.runs.empty()) out += head + "\n";
    for (const RunSummary& r : p.runs) {
      // Quotes make an empty or blank type visible. A closed run without a recorded time shows
      // "(closed)", since an empty cell stands for a run still open.
      out += fmt::format("{} {:>5} {:<5} {:<20} {:<20} {:>6} {:>12} {:>12}\n", head, r.id,
                         fmt::format("'{}'", r.type), r.settled_at, r.closed ? (r.closed_at.empty() ? "(closed)" : r.closed_at) : "",
                         r.loans, money(r.interest), money(r.capital));
    }
  }
  out += fmt::format("Next: {}\n", report.next_step);
  return out;
}

}  // namespace app
