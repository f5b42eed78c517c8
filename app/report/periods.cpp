/*
 * Lists the payroll periods with their runs and works out the next step for each payroll type.
 * period_summaries() walks the periods in one read transaction, keeping for each a Standing at the
 * same index as its summary, and next_step() then reads both to find the first period that still
 * needs something. What may be settled or closed is asked of settle_order_refusal() and
 * close_refusal(), whose messages are passed on. render() writes the report as csv, json or a
 * table; csv leaves out the next steps.
 */
#include "report/periods.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "base/read_transaction.hpp"
#include "ledger/decimals.hpp"
#include "ledger/payroll.hpp"
#include "ledger/period_close.hpp"
#include "ledger/period_order.hpp"
#include "store/common_sql.hpp"
#include "store/money.hpp"
#include "store/run_state.hpp"
#include "tables/csv.hpp"

namespace app {

using store::Money;
using store::Stmt;

namespace {

// What is known of a period for its next step.
struct Standing {
  bool done = false;           // closed or skipped
  bool open_ordinary = false;  // an unclosed run that is not of type "C"
  std::optional<Refusal> settle;  // why a settle of every loan would be refused
};

// Looks at this payroll's periods in the order given and answers for the first that is neither
// done nor passed over. `action` is filled only when neither check refuses that step; otherwise
// `step` holds the refusal or the advice to add periods.
NextStep next_step(store::Database& db, const std::string& payroll, const std::vector<PeriodSummary>& periods,
                   const std::vector<Standing>& standing) {
  NextStep next{payroll, std::nullopt, "", ""};
  bool any = false;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const PeriodSummary& p = periods[i];
    if (p.payroll != payroll) continue;
    any = true;
    // standing[i] belongs to periods[i], so the two lists must grow together.
    const Standing& s = standing[i];
    if (s.done || (s.settle && s.settle->passed_over)) continue;
    next.period = p.id;
    const std::string quoted = escaped(p.id);
    // With an ordinary run open, closing comes first, settling again is the fallback, and if both
    // are refused the reason for not closing is shown. A period whose open runs are recompute runs
    // takes the branch below, as if unsettled.
    if (s.open_ordinary) {
      const std::optional<Refusal> close = close_refusal(db, p.id);
      if (!close) {
        next.action = "close";
        next.step = fmt::format("close period '{}' (ends {}), or settle it again", quoted, p.end);
      } else if (!s.settle) {
        next.action = "settle";
        next.step = fmt::format("settle period '{}' (ends {}) again: it is not closed as it is ({})", quoted, p.end,
                                close->message);
      } else {
        next.step = close->message;
      }
    } else if (!s.settle) {
      next.action = "settle";
      next.step = fmt::format("settle period '{}' (ends {}), then close it", quoted, p.end);
    } else {
      next.step = s.settle->message;
    }
    return next;
  }
  // No period was left to act on: `any` tells a payroll whose periods are finished from one that
  // has none.
  next.step = any ? "every period of this payroll type is closed or skipped: add its next period to CPR"
                  : "this payroll type has no period yet: add its periods to CPR (pgdta import --table CPR)";
  return next;
}

}  // namespace

PeriodsReport period_summaries(store::Database& db) {
  db.require_layout();
  const ReadTransaction read(db);
  PeriodsReport report;
  std::vector<Problem> problems;
  report.decimals = money_decimals(db, problems);
  if (!problems.empty()) throw Failure(Exit::bad_input, describe(problems).substr(2));
  const int d = report.decimals;

  // Prepared once for the whole walk. The runs and parts statements are reset after their rows, so
  // that they can be bound to the next period or run.
  Stmt periods = db.prepare(store::common_sql::kPeriodsInOrder);
  Stmt runs = db.prepare(store::common_sql::kRunsOfPeriodShown);
  Stmt parts = db.prepare(store::common_sql::kPostedParts);

  std::vector<Standing> standing;
  while (periods.step()) {
    PeriodSummary p;
    p.id = periods.text(0);
    p.payroll = periods.text(1);
    p.end = periods.text(2);
    runs.bind(1, p.id);
    bool closed = false;
    bool skipped = false;
    Standing s;
    while (runs.step()) {
      RunSummary r;
      r.id = runs.integer(0);
      r.type = runs.text(1);
      r.settled_at = runs.text(2);
      r.closed_at = runs.text(3);
      r.closed = runs.integer(4) != 0;
      r.loans = runs.integer(5);
      r.settled_by = runs.is_null(7) ? "" : runs.text(7);
      r.closed_by = runs.is_null(8) ? "" : runs.text(8);
      // Asked for open runs only: with 40 loans in the payroll and 38 in the run, 2 are missing. A
      // closed run leaves it unset, which shows as an empty cell or null.
      if (!r.closed) r.missing = run_coverage(db, p.payroll, r.id).payroll_loans - r.loans;
      // Adds up the run's parts, kind "I" to interest and any other to capital, each booked before
      // it is added so that the sums are in whole minor units.
      parts.bind(1, r.id);
      while (parts.step()) (parts.text(0) == "I" ? r.interest : r.capital) += Money::booked(parts.real(1), d).minor_units();
      parts.reset();
      // One run is enough to mark the period: these flags only turn from false to true while its
      // runs are read.
      skipped = skipped || runs.integer(6) != 0;
      closed = closed || r.closed;
      s.open_ordinary = s.open_ordinary || (!r.closed && !store::is_recompute_run(r.type));
      p.runs.push_back(std::move(r));
    }
    runs.reset();
    s.done = closed;
    // The empty selection asks about every loan. A closed period is not asked about, so
    // next_step() must test `done` before it takes the lack of a refusal as leave to settle.
    if (!closed) s.settle = settle_order_refusal(db, p.id, {});
    // The first match wins: a skipped period with a closed run reads skipped, and a passed-over
    // one with an open run reads passed over, not settled.
    if (skipped) {
      p.state = "skipped";
    } else if (closed) {
      p.state = "closed";
    } else if (s.settle && s.settle->passed_over) {
      p.state = "passed over";
    } else if (!p.runs.empty()) {
      p.state = "settled";
    } else {
      p.state = "not settled";
    }
    report.periods.push_back(std::move(p));
    standing.push_back(std::move(s));
  }

  std::vector<std::string> payrolls;
  Stmt types = db.prepare("SELECT rtrim(ID) FROM TNM ORDER BY ID");
  while (types.step()) payrolls.push_back(types.text(0));
  // A payroll that periods name but TNM lacks is added at the end, so that its periods get a next
  // step too. Those in TNM without periods are there already.
  for (const PeriodSummary& p : report.periods) {
    if (std::find(payrolls.begin(), payrolls.end(), p.payroll) == payrolls.end()) payrolls.push_back(p.payroll);
  }
  for (const std::string& payroll : payrolls) report.next.push_back(next_step(db, payroll, report.periods, standing));
  return report;
}

std::string render(const PeriodsReport& report, Format format) {
  const int d = report.decimals;
  const auto money = [d](std::int64_t minor) { return Money::of_minor_units(minor, d).text(); };
  std::string out;
  switch (format) {
    case Format::csv:
      out = "period,payroll,end,state,run,type,settled_at,closed_at,loans,interest,capital,missing\n";
      for (const PeriodSummary& p : report.periods) {
        // The dates are the tables' texts, which nothing checked.
        const std::string head = fmt::format("{},{},{},{}", csv::to_cell(p.id), csv::to_cell(p.payroll),
                                             csv::optional_cell(p.end), p.state);
        // A period without runs keeps its line: eight commas after the four head cells make the
        // twelve columns of the header.
        if (p.runs.empty()) out += head + ",,,,,,,,\n";
        for (const RunSummary& r : p.runs) {
          out += fmt::format("{},{},{},{},{},{},{},{},{}\n", head, r.id, csv::to_cell(r.type),
                             csv::optional_cell(r.settled_at), csv::optional_cell(r.closed_at), r.loans, money(r.interest), money(r.capital),
                             r.missing ? std::to_string(*r.missing) : "");
        }
      }
      return out;
    case Format::json: {
      nlohmann::ordered_json periods = nlohmann::ordered_json::array();
      for (const PeriodSummary& p : report.periods) {
        nlohmann::ordered_json runs = nlohmann::ordered_json::array();
        for (const RunSummary& r : p.runs) {
          // `closed` goes out beside `closed_at`, so that a closed run without a recorded time can
          // still be told from an open one; the table writes (closed) for it.
          runs.push_back({{"run", r.id},
                          {"type", r.type},
                          {"settled_at", r.settled_at},
                          {"closed_at", r.closed_at.empty() ? nlohmann::ordered_json(nullptr)
                                                            : nlohmann::ordered_json(r.closed_at)},
                          {"closed", r.closed},
                          {"settled_by", r.settled_by.empty() ? nlohmann::ordered_json(nullptr)
                                                              : nlohmann::ordered_json(r.settled_by)},
                          {"closed_by", r.closed_by.empty() ? nlohmann::ordered_json(nullptr)
                                                            : nlohmann::ordered_json(r.closed_by)},
                          {"loans", r.loans},
                          {"missing", r.missing ? nlohmann::ordered_json(*r.missing) : nlohmann::ordered_json(nullptr)},
                          {"interest", Money::of_minor_units(r.interest, d).real()},
                          {"capital", Money::of_minor_units(r.capital, d).real()}});
        }
        periods.push_back(
            {{"period", p.id}, {"payroll", p.payroll}, {"end", p.end}, {"state", p.state}, {"runs", std::move(runs)}});
      }
      nlohmann::ordered_json next = nlohmann::ordered_json::array();
      for (const NextStep& n : report.next) {
        next.push_back({{"payroll", n.payroll},
                        {"period", n.period ? nlohmann::ordered_json(*n.period) : nlohmann::ordered_json(nullptr)},
                        {"action", n.action.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(n.action)},
                        {"step", n.step}});
      }
      nlohmann::ordered_json doc{{"periods", std::move(periods)}, {"next", std::move(next)}};
      return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    case Format::table:
    default:
      break;
  }
  out = fmt::format("{:<14} {:<10} {:<10} {:<12} {:>5} {:<5} {:<20} {:<20} {:>6} {:>12} {:>12} {:>7}\n", "PERIOD",
                    "PAYROLL", "ENDS", "STATE", "RUN", "TYPE", "SETTLED AT", "CLOSED AT", "LOANS", "INTEREST",
                    "CAPITAL", "MISSING");
  for (const PeriodSummary& p : report.periods) {
    const std::string head = fmt::format("{:<14} {:<10} {:<10} {:<12}", p.id, p.payroll, p.end, p.state);
    if (p.runs.empty()) out += head + "\n";
    for (const RunSummary& r : p.runs) {
      out += fmt::format("{} {:>5} {:<5} {:<20} {:<20} {:>6} {:>12} {:>12} {:>7}\n", head, r.id,
                         fmt::format("'{}'", r.type), r.settled_at,
                         r.closed ? (r.closed_at.empty() ? "(closed)" : r.closed_at) : "", r.loans, money(r.interest),
                         money(r.capital), r.missing ? std::to_string(*r.missing) : "");
    }
  }
  // Holds when there is neither a payroll type in TNM nor a period; otherwise each payroll gets
  // its own line.
  if (report.next.empty()) out += "Next: there is no period yet: add periods to CPR (pgdta import --table CPR)\n";
  for (const NextStep& n : report.next) out += fmt::format("Next: {}: {}\n", escaped(n.payroll), n.step);
  return out;
}

}  // namespace app
