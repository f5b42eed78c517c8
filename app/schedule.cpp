/*
 * Projects a loan's coming periods by really settling them, one after another, in a copy of the
 * loan's data. Each pass takes the next period from CPR, or adds one by the payroll's period
 * length, then settles and closes it, so that the next pass starts from what this one left. The
 * loop ends when the loan is paid off, a limit is reached or a due period pays no capital, and
 * render turns the rows into CSV, JSON or a table. Amounts are kept as whole minor units, so sums
 * and comparisons with zero are exact.
 */
#include "schedule.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "decimals.hpp"
#include "exit_status.hpp"
#include "store/dates.hpp"
#include "store/run_store.hpp"
#include "load.hpp"
#include "loan_copy.hpp"
#include "store/money.hpp"
#include "period_calendar.hpp"
#include "period_close.hpp"
#include "settle.hpp"

namespace app {
namespace {

using store::Database;
using store::Stmt;

struct Period {
  std::string id;
  host::Date end = 0;
};

std::string last_closed_end(Database& db) {
  // max() gives one row even when no run is closed, with null in it. The ends are compared as
  // text, which for ISO dates is the order of the days.
  Stmt s = db.prepare("SELECT max(C.F_Fin) FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID WHERE R.CLOSED = 1");
  return s.step() ? s.text(0) : std::string();
}

// The periods of the copy still to settle, in the order they end.
std::vector<Period> copied_periods(Database& copy, const std::string& closed_until) {
  std::vector<Period> out;
  // Periods that end on the same day are ordered by ID, so that the projection comes out the same
  // each time.
  Stmt s = copy.prepare("SELECT ID, F_Fin FROM CPR WHERE F_Fin > ?1 ORDER BY F_Fin, ID");
  s.bind(1, closed_until);
  while (s.step()) {
    const auto day = store::parse_iso_date(s.text(1));
    // A period whose end is no date is refused by settle's checks, named.
    out.push_back({s.text(0), day.value_or(0)});
  }
  return out;
}

// Where the calendar goes on from when CPR has no period left.
host::Date calendar_start(Database& copy, const std::string& closed_until, const std::string& loan) {
  // Tries the last closed end, then the loan's last deduction, then its start; a value that is no
  // date, or is not above 0, passes the turn to the next.
  if (const auto day = store::parse_iso_date(closed_until); day && *day > 0) return *day;
  Stmt s = copy.prepare("SELECT F_ULT_DSCTO, F_INICIO FROM MSP WHERE N_PRESTAMO = ?1");
  s.bind(1, loan);
  if (s.step()) {
    for (int c : {0, 1}) {
      if (const auto day = store::parse_iso_date(s.text(c)); day && *day > 0) return *day;
    }
  }
  throw Failure(Exit::bad_input, fmt::format("loan '{}' has no F_ULT_DSCTO and no F_INICIO, and no period is closed: "
                                             "there is no date to lay out its periods from; add them to CPR",
                                             loan));
}

// Names the period after its end date and numbers it when that ID is taken: 2024-06-30, then
// 2024-06-30#2, then 2024-06-30#3.
std::string add_calendar_period(Database& copy, const std::string& payroll, host::Date end) {
  std::string id = store::iso_date(end);
  Stmt taken = copy.prepare("SELECT 1 FROM CPR WHERE ID = ?1");
  for (int n = 2;; ++n) {
    taken.bind(1, id);
    const bool used = taken.step();
    // SQLite takes new values only on a statement that has been reset, and the loop binds the next
    // ID to this one.
    taken.reset();
    if (!used) break;
    id = fmt::format("{}#{}", store::iso_date(end), n);
  }
  copy.prepare("INSERT INTO CPR (ID, TNM_ID, F_Fin) VALUES (?1, ?2, ?3)")
      .bind(1, id)
      .bind(2, payroll)
      .bind(3, store::iso_date(end))
      .run();
  return id;
}

}  // namespace

// A payroll given by the caller wins, then that of the latest period the loan was settled in, then
// the only one in TNM. With several to choose from it throws rather than pick one.
std::string pick_payroll(Database& db, const std::string& loan, const std::optional<std::string>& given) {
  if (given) {
    Stmt s = db.prepare("SELECT rtrim(ID) FROM TNM WHERE ID = ?1");
    s.bind(1, *given);
    if (!s.step()) throw Failure(Exit::bad_input, fmt::format("--payroll: there is no payroll type '{}' in TNM", *given));
    return s.text(0);
  }
  Stmt last = db.prepare(
      "SELECT rtrim(C.TNM_ID) FROM RESULT S JOIN RUN R ON R.ID = S.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID "
      "WHERE S.N_PRESTAMO = ?1 ORDER BY C.F_Fin DESC, R.ID DESC LIMIT 1");
  last.bind(1, loan);
  if (last.step()) return last.text(0);
  // Two rows are enough to tell a single payroll type from several.
  Stmt types = db.prepare("SELECT rtrim(ID) FROM TNM ORDER BY ID LIMIT 2");
  std::vector<std::string> ids;
  while (types.step()) ids.push_back(types.text(0));
  if (ids.size() == 1) return ids.front();
  throw Failure(Exit::bad_input,
                ids.empty() ? std::string("there is no payroll type in TNM to lay out the periods by")
                            : fmt::format("loan '{}' has not been settled in any period yet, and TNM has several "
                                          "payroll types: name the loan's with --payroll TNM_ID",
                                          loan));
}

Schedule project(Database& db, const Module& module, const ScheduleOptions& options) {
  db.require_layout();
  Schedule schedule;
  {
    Stmt msp = db.prepare("SELECT rtrim(N_PRESTAMO) FROM MSP WHERE N_PRESTAMO = ?1");
    msp.bind(1, options.loan);
    if (!msp.step()) throw Failure(Exit::bad_input, fmt::format("there is no loan '{}' in MSP", options.loan));
    schedule.loan = msp.text(0);
  }
  std::vector<Problem> problems;
  schedule.decimals = money_decimals(db, problems);
  if (!problems.empty()) throw Failure(Exit::bad_input, describe(problems).substr(2));
  const int d = schedule.decimals;
  schedule.payroll = pick_payroll(db, schedule.loan, options.payroll);
  {
    // The 2 is the number of the parameter that carries the decimals, bound on the next line.
    Stmt balance = db.prepare(fmt::format("SELECT {} FROM MSP WHERE N_PRESTAMO = ?1", db.balance_of_msp(2)));
    balance.bind(1, schedule.loan).bind(2, d);
    balance.step();
    schedule.start = minor_units(balance.real(0), d);
  }
  // Read before the copy is made, as the copy is cut by it; it also decides which of the copied
  // periods are still to come.
  const std::string closed_until = last_closed_end(db);
  LoanCopy copy = copy_loan(db, schedule.loan, schedule.payroll, closed_until);
  Database& mem = *copy.db;
  Stmt length = mem.prepare("SELECT DIAS_PERIODO FROM TNM");
  // A length of 0 does no harm while CPR still has periods; it is refused only when one has to be
  // laid out.
  const double days = length.step() ? length.real(0) : 0.0;

  std::vector<Period> periods = copied_periods(mem, closed_until);
  std::size_t next = 0;
  // Asked for only when CPR has no period left, because it throws when it finds no date. Otherwise
  // the first period taken sets last_end.
  host::Date last_end = periods.empty() ? calendar_start(mem, closed_until, schedule.loan) : 0;
  std::int64_t balance = schedule.start;
  // With --until alone the date is what ends the loop, so the row count is left open; with neither
  // option kMaxProjectedPeriods bounds a loan that is paid off very slowly.
  const std::size_t limit = options.periods ? static_cast<std::size_t>(*options.periods)
                                            : options.until ? SIZE_MAX : static_cast<std::size_t>(kMaxProjectedPeriods);
  while (balance > 0 && schedule.rows.size() < limit) {
    Period period;
    std::string id;  // the period's ID in the copy
    if (next < periods.size()) {
      period = periods[next++];
      id = period.id;
      last_end = period.end;
    } else {
      const auto end = next_period_end(last_end, days);
      if (!end) {
        throw Failure(Exit::bad_input,
                      fmt::format("TNM '{}': DIAS_PERIODO = {} is not a whole number of days from 1 to 366, so the "
                                  "periods after those in CPR cannot be laid out; add them to CPR",
                                  schedule.payroll, host::format_real(days)));
      }
      last_end = *end;
      // Checked before the period is added, so the copy gets no period that will not be settled.
      // The same test further down is for periods that came from CPR.
      if (options.until && *end > *options.until) break;
      id = add_calendar_period(mem, schedule.payroll, *end);
      // The blank ID marks a period CPR does not have, which the table shows as a dash, while id
      // keeps the name used in the copy.
      period = {"", *end};
    }
    if (options.until && period.end > *options.until) break;

    SettleOptions settle_options;
    settle_options.period = id;
    settle_options.selection.loans = {schedule.loan};
    settle_options.progress = false;
    RunReport run;
    try {
      run = settle(mem, module, settle_options);
      // The period is closed before the next is settled, and both steps act on the copy alone.
      close_period(mem, id);
    } catch (const Failure& e) {
      // The status is passed on unchanged, so the caller still sees what kind of failure it was;
      // only the message gains the loan and the period.
      throw Failure(e.status(), fmt::format("projecting loan '{}' in period '{}' ({}): {}", schedule.loan, id,
                                            store::iso_date(period.end), e.what()));
    }
    // The selection names one loan and keep_loans is left at its default of true, so the first
    // result is this loan's.
    const LoanResult& r = run.loans.front();
    ScheduleRow row;
    row.period = period.id;
    row.end = period.end;
    row.due = r.due;
    row.interest = minor_units(r.interest, d);
    row.capital = minor_units(r.capital, d);
    row.installment = row.interest + row.capital;
    // The result holds the balance from before the deduction: 100000 with a capital of 8000 leaves
    // 92000.
    balance = minor_units(r.balance, d) - row.capital;
    row.balance = balance;
    schedule.rows.push_back(row);
    // A period that was not due also posts no capital, but a later one may, so the projection goes
    // on. An unknown due counts as due here, or a loan without a usable rate would run on to the
    // limit.
    if (row.capital == 0 && r.due.value_or(true) && balance > 0) {
      schedule.stopped = fmt::format("period ending {} was due and posted no capital, and no later period would: "
                                     "at its installment and rate the loan is never paid off",
                                     store::iso_date(period.end));
      schedule.cut_short = true;
      return schedule;
    }
  }
  schedule.paid_off = balance <= 0;
  // Tested first, so a loan paid off in the very last period allowed is not reported as cut off by
  // the limit. No rows at all means the balance was not above zero to begin with.
  if (schedule.paid_off) {
    schedule.stopped = schedule.rows.empty() ? "the loan is paid off already" : "paid off";
  } else if (options.periods && schedule.rows.size() >= limit) {
    schedule.stopped = fmt::format("{} period(s), as asked", *options.periods);
  } else if (options.until) {
    schedule.stopped = fmt::format("the last period ending on or before {}", store::iso_date(*options.until));
  } else {
    schedule.cut_short = true;
    schedule.stopped = fmt::format("not paid off after {} periods; give --periods or --until to go further",
                                   kMaxProjectedPeriods);
  }
  return schedule;
}

// CSV and JSON return from inside the switch; the table, which is also the default, is built after
// it.
std::string render(const Schedule& s, Format format) {
  const int d = s.decimals;
  const auto money = [d](std::int64_t minor) { return format_minor_units(minor, d); };
  std::string out;
  switch (format) {
    case Format::csv:
      out = "period_end,due,installment,interest,capital,balance\n";
      for (const ScheduleRow& r : s.rows) {
        // A due that is unknown is left blank here, null in JSON and a question mark in the table,
        // so that it is not mistaken for no.
        out += fmt::format("{},{},{},{},{},{}\n", store::iso_date(r.end), r.due ? (*r.due ? "1" : "0") : "",
                           money(r.installment), money(r.interest), money(r.capital), money(r.balance));
      }
      return out;
    case Format::json: {
      nlohmann::ordered_json rows = nlohmann::ordered_json::array();
      for (const ScheduleRow& r : s.rows) {
        rows.push_back({{"period_end", store::iso_date(r.end)},
                        {"due", r.due ? nlohmann::ordered_json(*r.due) : nlohmann::ordered_json(nullptr)},
                        {"installment", from_minor_units(r.installment, d)},
                        {"interest", from_minor_units(r.interest, d)},
                        {"capital", from_minor_units(r.capital, d)},
                        {"balance", from_minor_units(r.balance, d)}});
      }
      return rows.dump(2) + "\n";
    }
    case Format::table:
    default:
      break;
  }
  out = fmt::format("Schedule of loan {} on payroll type {}, from a balance of {}\n", s.loan, s.payroll,
                    money(s.start));
  out += fmt::format("{:<14} {:<10} {:<4} {:>14} {:>12} {:>12} {:>14}\n", "PERIOD", "ENDS", "DUE", "INSTALLMENT",
                     "INTEREST", "CAPITAL", "BALANCE AFTER");
  std::int64_t installment = 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  for (const ScheduleRow& r : s.rows) {
    out += fmt::format("{:<14} {:<10} {:<4} {:>14} {:>12} {:>12} {:>14}\n", r.period.empty() ? "-" : r.period,
                       store::iso_date(r.end), r.due ? (*r.due ? "yes" : "no") : "?", money(r.installment),
                       money(r.interest), money(r.capital), money(r.balance));
    installment += r.installment;
    interest += r.interest;
    capital += r.capital;
  }
  // Balances are not summed, as each already stands for the whole loan.
  out += fmt::format("{:<14} {:<10} {:<4} {:>14} {:>12} {:>12}\n", "TOTAL", fmt::format("{} periods", s.rows.size()),
                     "", money(installment), money(interest), money(capital));
  out += fmt::format("Ends: {}\n", s.stopped);
  return out;
}

}  // namespace app
