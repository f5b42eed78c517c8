/*
 * Projects one loan's coming payroll periods and renders the result as csv, json or a table.
 * Everything needed from the real database is first gathered into a Start: the loan's figures and
 * history, an in-memory copy of the loan, and the copy's periods still to settle. From then on the
 * copy alone is used, one period at a time: take the next period, settle it through the module,
 * close it, keep a row. Periods in CPR are used up first, and calendar periods are then made and
 * inserted after them. The balance of the latest row, in minor units, decides whether the loop
 * goes on, and `stopped` tells in words why it ended.
 */
#include "report/schedule.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "base/read_transaction.hpp"
#include "ledger/decimals.hpp"
#include "ledger/events.hpp"
#include "ledger/payroll.hpp"
#include "ledger/period_calendar.hpp"
#include "ledger/rate_change.hpp"
#include "run/close.hpp"
#include "run/loan_copy.hpp"
#include "run/settle.hpp"
#include "store/dates.hpp"
#include "store/money.hpp"
#include "store/run_state.hpp"
#include "store/run_store.hpp"
#include "tables/csv.hpp"

namespace app {
namespace {

using store::Database;
using store::Money;
using store::Stmt;

// In the copy's list `id` is CPR.ID, and `end` is 0 when F_Fin does not parse. For a period laid
// out by the calendar `id` stays empty, which is how the row shows that CPR does not have it.
struct Period {
  std::string id;
  host::Date end = 0;
};

// The periods of the copy still to settle, those without a run, in the order
// they end.
std::vector<Period> copied_periods(Database& copy) {
  std::vector<Period> out;
  // ID breaks ties, so two periods that end on the same day are settled in a fixed order.
  Stmt s = copy.prepare("SELECT ID, F_Fin FROM CPR WHERE ID NOT IN (SELECT CPR_ID FROM RUN) ORDER BY F_Fin, ID");
  while (s.step()) {
    const auto day = store::parse_iso_date(s.text(1));
    // A period whose end is no date is refused by settle's checks, named.
    out.push_back({s.text(0), day.value_or(0)});
  }
  return out;
}

// A missing or malformed date and a day number of 0 or less all become none, so callers are free
// to use 0 for "no date".
std::optional<host::Date> date_of(const std::string& iso) {
  const auto day = store::parse_iso_date(iso);
  return day && *day > 0 ? day : std::nullopt;
}

// The day the calendar goes on after when CPR has no period left: the
// payroll's last period in CPR; else the loan's last deduction; else the day
// before its start, so that a period ending on the start is its first.
host::Date calendar_start(Database& copy, const LoanCopy& from, const std::string& loan) {
  if (const auto day = date_of(from.last_end)) return *day;
  Stmt s = copy.prepare("SELECT F_ULT_DSCTO, F_INICIO FROM MSP WHERE N_PRESTAMO = ?1");
  s.bind(1, loan);
  if (s.step()) {
    if (const auto day = store::parse_iso_date(s.text(0)); day && *day > 0) return *day;
    // A loan starting on 15 March goes on from 14 March, which leaves the 15th itself open as a
    // period end.
    if (const auto day = store::parse_iso_date(s.text(1)); day && *day > 0) return *day - 1;
  }
  throw Failure(Exit::bad_input, fmt::format("loan '{}' has no F_ULT_DSCTO and no F_INICIO, and its payroll type has "
                                             "no period in CPR: there is no date to lay out its periods from; add "
                                             "them to CPR",
                                             loan));
}

// The capital each closed run booked for the loan.
std::vector<ClosedBooking> closed_bookings(Database& db, const std::string& loan) {
  // The grouping is by run, so two closed runs whose periods end on the same day stay two entries,
  // in run order. A run without a 'K' entry for the loan gives no entry at all, not one of zero.
  Stmt s = db.prepare(fmt::format(
      "SELECT C.F_Fin, sum(T.BOOKED) FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID CROSS JOIN TAB_N T "
      "WHERE T.RUN_ID = R.ID AND {} AND T.ROLE = 'K' AND T.N_PRESTAMO = ?1 GROUP BY R.ID, C.F_Fin "
      "ORDER BY C.F_Fin, R.ID",
      store::closed_run("R")));
  s.bind(1, loan);
  std::vector<ClosedBooking> out;
  while (s.step()) out.push_back({date_of(s.text(0)).value_or(0), s.is_null(1) ? 0.0 : s.real(1)});
  return out;
}

// Adds up the bookings until what is left of MONTO is nothing. With an amount of 1000 and bookings
// of 400, 350 and 250, 600, 250 and then 0 are left, so the third run's period end is returned.
// The result is none while a balance remains or when nothing was booked. If the bookings never
// cover the amount although no balance is left, the last booking's end is taken.
std::optional<host::Date> paid_off_on(const Schedule& s) {
  if (s.start > 0 || s.booked.empty()) return std::nullopt;
  double capital = 0;
  for (const ClosedBooking& b : s.booked) {
    capital += b.capital;
    // The comparison is in minor units, because adding doubles can leave a tiny remainder that is
    // not a debt.
    if (Money::book(s.amount - capital, s.decimals).minor_units() <= 0) return b.end;
  }
  return s.booked.back().end;
}

// The end of the period of `payroll` before the one ending on `end`: the
// latest in CPR, else by the payroll calendar; none when neither tells.
std::optional<host::Date> period_before(Database& db, const std::string& payroll, host::Date end) {
  // Comparing F_Fin as text works because ISO dates sort in date order. Both IDs are trimmed so
  // that trailing blanks do not hide a match.
  Stmt cpr = db.prepare("SELECT max(F_Fin) FROM CPR WHERE rtrim(TNM_ID) = rtrim(?1) AND F_Fin < ?2");
  cpr.bind(1, payroll).bind(2, store::iso_date(end));
  // max() gives a row even when no period matches, with null in it, hence the second test.
  if (cpr.step() && !cpr.is_null(0)) {
    if (const auto day = date_of(cpr.text(0))) return day;
  }
  Stmt tnm = db.prepare("SELECT DIAS_PERIODO FROM TNM WHERE rtrim(ID) = rtrim(?1)");
  tnm.bind(1, payroll);
  // Only a numeric DIAS_PERIODO is passed to the calendar; null or text ends in none.
  if (tnm.step() && (tnm.type(0) == store::Type::real || tnm.type(0) == store::Type::integer)) {
    return previous_period_end(end, tnm.real(0));
  }
  return std::nullopt;
}

// The loan's closed, deducted periods as their runs' results have them.
std::vector<ClosedPeriod> closed_periods(Database& db, const std::string& loan, int decimals,
                                         std::optional<host::Date> starts) {
  // Only periods of deducted, ordinary runs come back, oldest first, since each entry below takes
  // its beginning from the one before it.
  Stmt s = db.prepare(fmt::format(
      "SELECT C.F_Fin, rtrim(C.TNM_ID), S.REWRITTEN, S.TASA, S.BALANCE FROM RESULT S JOIN RUN R ON R.ID = S.RUN_ID "
      "JOIN CPR C ON C.ID = R.CPR_ID WHERE S.N_PRESTAMO = ?1 AND {} AND {} ORDER BY C.F_Fin, R.ID",
      store::deducted_run("R"), store::ordinary_run("R")));
  s.bind(1, loan);
  std::vector<ClosedPeriod> out;
  while (s.step()) {
    ClosedPeriod p;
    const auto end = date_of(s.text(0));
    // A period without a readable end cannot be placed in time. It is left out, and the next one
    // continues from the last readable end.
    if (!end) continue;
    p.end = *end;
    // Entries are chained: after a period ending 15 January, the one ending 31 January starts
    // after the 15th. Only the first entry has to ask period_before; failing that it starts the
    // day before the loan does, and without a start date it covers just its last day.
    if (!out.empty()) {
      p.starts_after = out.back().end;
    } else {
      p.starts_after = period_before(db, s.text(1), p.end).value_or(starts ? *starts - 1 : p.end - 1);
    }
    // A null REWRITTEN counts as not charged, and so does a value other than 1.
    p.charged = !s.is_null(2) && s.integer(2) == 1;
    p.rate = s.is_null(3) ? 0.0 : s.real(3);
    p.balance = s.is_null(4) ? 0 : Money::booked(s.real(4), decimals).minor_units();
    out.push_back(p);
  }
  return out;
}

// Adds a CPR row to the copy, because settle and close_period are given a period by its ID. The ID
// is the end date, with a number added while it is taken: 2025-01-31, then 2025-01-31#2, then
// 2025-01-31#3. The ID used is returned.
std::string add_calendar_period(Database& copy, const std::string& payroll, host::Date end) {
  std::string id = store::iso_date(end);
  Stmt taken = copy.prepare("SELECT 1 FROM CPR WHERE ID = ?1");
  for (int n = 2;; ++n) {
    taken.bind(1, id);
    const bool used = taken.step();
    // The statement is used again for the next candidate ID, so it is reset before another value
    // is bound.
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

// The type is returned as TNM spells it, without trailing blanks, in the branches that look it up
// there. A type given by the caller is checked against TNM first and then against the loan's own,
// so an unknown type and a wrong one get different messages.
std::string pick_payroll(Database& db, const std::string& loan, const std::optional<std::string>& given) {
  Stmt type = db.prepare("SELECT rtrim(ID) FROM TNM WHERE rtrim(ID) = rtrim(?1)");
  std::optional<std::string> own;
  {
    Stmt msp = db.prepare(fmt::format("SELECT {} FROM MSP WHERE N_PRESTAMO = ?1", loan_payroll("MSP")));
    msp.bind(1, loan);
    if (msp.step() && !msp.is_null(0)) own = msp.text(0);
  }
  if (given) {
    type.bind(1, *given);
    if (!type.step()) {
      throw Failure(Exit::bad_input, fmt::format("--payroll: there is no payroll type '{}' in TNM", *given));
    }
    // TNM's trimmed ID is compared here, not `given` itself, so trailing blanks in `given` make no
    // difference.
    if (own && type.text(0) != *own) {
      throw Failure(Exit::bad_input,
                    fmt::format("--payroll {}: MSP '{}' has payroll type '{}' (TNM_ID), and its deductions are made "
                                "only in periods of that type; leave --payroll out, or give --payroll {}",
                                *given, loan, *own, *own));
    }
    return type.text(0);
  }
  if (own) {
    type.bind(1, *own);
    if (!type.step()) {
      throw Failure(Exit::bad_input, fmt::format("MSP '{}': TNM_ID = '{}' is not a payroll type in TNM; set it to one "
                                                 "of TNM's IDs",
                                                 loan, *own));
    }
    return type.text(0);
  }
  // Any run with a RESULT for the loan counts here, closed or not. The period ending latest
  // decides, and the higher run ID when two end on the same day.
  Stmt last = db.prepare(
      "SELECT rtrim(C.TNM_ID) FROM RESULT S JOIN RUN R ON R.ID = S.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID "
      "WHERE S.N_PRESTAMO = ?1 ORDER BY C.F_Fin DESC, R.ID DESC LIMIT 1");
  last.bind(1, loan);
  if (last.step()) return last.text(0);
  // Nothing is decided any more at this point: the query only chooses between the message for an
  // empty TNM and the one for a loan without a type.
  Stmt any = db.prepare("SELECT 1 FROM TNM");
  throw Failure(Exit::bad_input,
                !any.step() ? std::string("there is no payroll type in TNM to lay out the periods by")
                            : fmt::format("MSP '{}': TNM_ID is empty, the loan has not been settled in any period yet, "
                                          "and TNM has several payroll types: set its TNM_ID, or name its type with "
                                          "--payroll TYPE",
                                          loan));
}

namespace {

// What the projection starts from, all read from the real database.
struct Start {
  Schedule schedule;
  LoanCopy copy;
  std::vector<Period> periods;
  // Where the first CPR period to settle begins. It is none when there is no such period or when
  // period_before finds nothing.
  std::optional<host::Date> before_cpr;
};

// The steps depend on each other. The loan's ID as MSP has it is used by the later queries, the
// decimals are needed before an amount is turned into minor units, paid_off_on looks at both
// `start` and `booked`, and the payroll type must be known before the loan is copied.
Start read_start(Database& db, const ScheduleOptions& options) {
  Schedule schedule;
  {
    Stmt msp = db.prepare("SELECT rtrim(N_PRESTAMO), MONTO, F_INICIO FROM MSP WHERE N_PRESTAMO = ?1");
    msp.bind(1, options.loan);
    if (!msp.step()) throw Failure(Exit::bad_input, fmt::format("there is no loan '{}' in MSP", options.loan));
    schedule.loan = msp.text(0);
    // A MONTO or F_INICIO that is not one is refused by settle's checks, named.
    if (msp.type(1) == store::Type::real || msp.type(1) == store::Type::integer) schedule.amount = msp.real(1);
    if (msp.type(2) == store::Type::text) schedule.starts = date_of(msp.text(2));
  }
  std::vector<Problem> problems;
  schedule.decimals = money_decimals(db, problems);
  if (!problems.empty()) throw Failure(Exit::bad_input, describe(problems).substr(2));
  const int d = schedule.decimals;
  schedule.payroll = pick_payroll(db, schedule.loan, options.payroll);
  {
    Stmt balance = db.prepare(fmt::format("SELECT {} FROM MSP WHERE N_PRESTAMO = ?1", db.balance_of_msp(2)));
    balance.bind(1, schedule.loan).bind(2, d);
    balance.step();
    schedule.start = Money::booked(balance.real(0), d).minor_units();
  }
  schedule.booked = closed_bookings(db, schedule.loan);
  schedule.paid_off_on = paid_off_on(schedule);
  schedule.closed = closed_periods(db, schedule.loan, d, schedule.starts);
  schedule.written_off_on = written_off_on(db, schedule.loan);
  LoanCopy copy = copy_loan(db, schedule.loan, schedule.payroll);
  // The copy's periods to settle, and the end of the real period before the
  // first of them, while the real database is still read.
  std::vector<Period> periods = copied_periods(*copy.db);
  const std::optional<host::Date> before_cpr =
      periods.empty() ? std::nullopt : period_before(db, schedule.payroll, periods.front().end);
  return {std::move(schedule), std::move(copy), std::move(periods), before_cpr};
}

// Takes `start` by value so that the copy's database and the period list live as long as the
// projection. The references below all point into it.
Schedule projected(Start start, const Module& module, const ScheduleOptions& options) {
  Schedule& schedule = start.schedule;
  const LoanCopy& copy = start.copy;
  const std::vector<Period>& periods = start.periods;
  const std::optional<host::Date>& before_cpr = start.before_cpr;
  const int d = schedule.decimals;
  Database& mem = *copy.db;
  // The query names no payroll type, so it relies on the copy's TNM holding the row of the
  // projected type.
  Stmt length = mem.prepare("SELECT DIAS_PERIODO FROM TNM");
  const double days = length.step() ? length.real(0) : 0.0;
  // Periods ending before it are not settled for the loan.
  const host::Date first = date_of(copy.first_end).value_or(0);

  // The two IDs differ for a calendar period: `period.id` is what the row shows and stays empty,
  // while `id` is the key of the CPR row made in the copy.
  struct Next {
    Period period;
    std::string id;  // the period's ID in the copy
    host::Date starts_after = 0;
  };
  std::size_t next = 0;
  // With CPR periods at hand, 0 is only a placeholder, since the first of them replaces it before
  // the calendar reads it. calendar_start is asked only when there are none, because it throws if
  // the loan has no date to go on from.
  host::Date last_end = periods.empty() ? calendar_start(mem, copy, schedule.loan) : 0;
  // Whether `last_end` is the end of a period, not only a day to go on from.
  bool last_is_period = periods.empty() && date_of(copy.last_end).has_value();
  // Each call moves `next`, `last_end` and `last_is_period` on and, past CPR, inserts a row in the
  // copy. A period it has returned does not come again, so the caller has to settle it or keep it.
  const auto next_period = [&]() -> Next {
    for (;;) {
      const host::Date previous = last_end;
      const bool previous_is_period = last_is_period;
      Next n;
      const bool in_cpr = next < periods.size();
      if (in_cpr) {
        n.period = periods[next++];
        n.id = n.period.id;
      } else {
        const auto end = next_period_end(last_end, days);
        if (!end) {
          throw Failure(Exit::bad_input,
                        fmt::format("TNM '{}': DIAS_PERIODO = {} is not a whole number of days from 1 to 366, so the "
                                    "periods after those in CPR cannot be laid out; add them to CPR",
                                    schedule.payroll, host::format_real(days)));
        }
        n.period = {"", *end};
      }
      last_end = n.period.end;
      last_is_period = true;
      // A calendar period that ends before the loan's first one is passed over. `last_end` has
      // already moved on, so the next turn computes a later end, and no CPR row is made for the
      // one skipped.
      if (!in_cpr && n.period.end < first) continue;
      // The day before the loan's start, or before the period's end if that comes first, so that
      // the period has at least one day. For an end of 15 March, a start on 10 March gives 9 March
      // and a start on 20 March gives 14 March.
      const host::Date fallback = schedule.starts ? std::min(*schedule.starts, n.period.end) - 1 : n.period.end - 1;
      // The end of a period already passed is the best answer. `before_cpr` serves only the first
      // period taken from CPR, and the calendar's length, then the fallback, serve when neither is
      // known.
      if (previous_is_period) {
        n.starts_after = previous;
      } else if (in_cpr && before_cpr) {
        n.starts_after = *before_cpr;
      } else {
        n.starts_after = previous_period_end(n.period.end, days).value_or(fallback);
      }
      if (!in_cpr) n.id = add_calendar_period(mem, schedule.payroll, n.period.end);
      return n;
    }
  };
  // Settles and closes one period on the copy and turns the loan's result into a row. It must be
  // called once per period and in order, because each settle builds on what the earlier ones
  // closed.
  const auto settle_row = [&](const Next& n) {
    SettleOptions settle_options;
    settle_options.period = n.id;
    settle_options.selection.loans = {schedule.loan};
    settle_options.progress = false;
    // The copy is in memory, made just now: there is no file to be damaged.
    settle_options.integrity_check = false;
    RunReport run;
    try {
      // A rate change's period is computed anew first, as the clerk does.
      if (has_rate_change_in(mem, n.id)) {
        SettleOptions recompute = settle_options;
        recompute.type = std::string(1, store::kRecomputeInitial);
        // The report of this run is not used; the row comes from the ordinary settle that follows.
        settle(mem, module, recompute);
      }
      run = settle(mem, module, settle_options);
      close_period(mem, n.id, false);
    } catch (const Failure& e) {
      // The exit status is kept and the message gains the loan and period, since the user named
      // neither the period nor its ID.
      throw Failure(e.status(), fmt::format("projecting loan '{}' in period '{}' ({}): {}", schedule.loan, n.id,
                                            store::iso_date(n.period.end), e.message()));
    }
    // Only one loan was selected, so the first result is that loan's.
    const LoanResult& r = run.loans.front();
    ScheduleRow row;
    row.period = n.period.id;
    row.starts_after = n.starts_after;
    row.end = n.period.end;
    row.due = r.due;
    row.interest = Money::booked(r.interest, d).minor_units();
    row.capital = Money::booked(r.capital, d).minor_units();
    // Added from the two booked parts instead of being rounded by itself, so that the three
    // figures of a row agree to the last minor unit.
    row.installment = row.interest + row.capital;
    // The result has the balance before the run, so the period's capital comes off here. At two
    // decimals, 1000.00 with 150.00 of capital is 100000 - 15000 = 85000, or 850.00.
    row.balance = Money::booked(r.balance, d).minor_units() - row.capital;
    row.charged = r.rewritten;
    row.held = r.held;
    row.rate = r.rate;
    return row;
  };

  std::int64_t balance = schedule.start;
  std::optional<Next> past_until;
  // A count that was asked for always bounds the rows, also next to `until`. With `until` alone
  // the date is the only bound, and the built-in cap applies when neither is given.
  const std::size_t limit = options.periods ? static_cast<std::size_t>(*options.periods)
                                            : options.until ? SIZE_MAX : static_cast<std::size_t>(kMaxProjectedPeriods);
  while (balance > 0 && schedule.rows.size() < limit) {
    const Next n = next_period();
    if (options.until && n.period.end > *options.until) {
      // This period has already been taken from next_period, so it is kept for the loop over
      // `beyond`, which would otherwise miss it.
      past_until = n;
      break;
    }
    const ScheduleRow row = settle_row(n);
    balance = row.balance;
    schedule.rows.push_back(row);
    // An unknown `due` counts as due, so a loan without a rate to compute with stops here as well.
    // A period known not to be due may post no capital and the projection goes on. The row that
    // led to the stop is already in `rows`.
    if (row.capital == 0 && row.due.value_or(true) && balance > 0) {
      schedule.stopped = fmt::format("period ending {} was due and posted no capital, and no later period would: "
                                     "at its installment and rate the loan is never paid off",
                                     store::iso_date(row.end));
      schedule.cut_short = true;
      // `schedule` is a reference into `start`, and returning it without the move would copy it.
      return std::move(schedule);
    }
  }
  // These rows leave `balance` alone, so `paid_off` and `stopped` still describe the loan as of
  // `until`. The loop settles at least the period kept above and ends at the first charge, at a
  // zero balance or at the cap.
  if (options.to_next_charge && past_until && balance > 0) {
    for (Next n = *past_until;; n = next_period()) {
      const ScheduleRow row = settle_row(n);
      schedule.beyond.push_back(row);
      if (row.charged || row.balance <= 0 || schedule.beyond.size() >= static_cast<std::size_t>(kMaxProjectedPeriods)) {
        break;
      }
    }
  }
  schedule.paid_off = balance <= 0;
  if (schedule.paid_off) {
    // A recorded write-off is named ahead of the other reasons. Rows that exist mean that the
    // projection itself brought the balance to nothing; without them the closed runs are looked
    // at.
    if (schedule.written_off_on) {
      schedule.stopped = fmt::format("the loan was written off on {}", store::iso_date(*schedule.written_off_on));
    } else if (!schedule.rows.empty()) {
      schedule.stopped = "paid off";
    } else if (schedule.paid_off_on) {
      schedule.stopped =
          fmt::format("the loan was paid off by the period ending {}", store::iso_date(*schedule.paid_off_on));
    } else {
      schedule.stopped = "the loan is paid off already";
    }
  } else if (options.periods && schedule.rows.size() >= limit) {
    schedule.stopped = fmt::format("{} period(s), as asked", *options.periods);
  } else if (options.until) {
    schedule.stopped = fmt::format("the last period ending on or before {}", store::iso_date(*options.until));
  } else {
    // Reaching a bound the caller set is not being cut short; only this cap and the stop for a
    // period without capital are.
    schedule.cut_short = true;
    schedule.stopped = fmt::format("not paid off after {} periods; give --periods or --until to go further",
                                   kMaxProjectedPeriods);
  }
  return std::move(schedule);
}

}  // namespace

Schedule project(Database& db, const Module& module, const ScheduleOptions& options) {
  db.require_layout();
  // Everything of the real database is read in one go; the projection runs
  // on the copy, after it.
  ReadTransaction read(db);
  Start start = read_start(db, options);
  // The projection can run through thousands of periods and needs only `start`, so the read
  // transaction is not held open for it.
  read.end();
  return projected(std::move(start), module, options);
}

// Neither checks the layout nor opens a transaction, since both are left to the caller.
Schedule project_within(Database& db, const Module& module, const ScheduleOptions& options) {
  return projected(read_start(db, options), module, options);
}

// Prints `rows` only; `beyond` is for callers that read the Schedule itself. The reason for the
// end appears in the table alone.
std::string render(const Schedule& s, Format format) {
  const int d = s.decimals;
  const auto money = [d](std::int64_t minor) { return Money::of_minor_units(minor, d).text(); };
  std::string out;
  switch (format) {
    case Format::csv:
      out = "period_end,due,installment,interest,capital,balance\n";
      for (const ScheduleRow& r : s.rows) {
        // `due` has three states here: 1, 0, and an empty cell when it is unknown.
        out += fmt::format("{},{},{},{},{},{}\n", store::iso_date(r.end), r.due ? (*r.due ? "1" : "0") : "",
                           money(r.installment), money(r.interest), money(r.capital), money(r.balance));
      }
      return out;
    case Format::json: {
      nlohmann::ordered_json rows = nlohmann::ordered_json::array();
      for (const ScheduleRow& r : s.rows) {
        rows.push_back({{"period_end", store::iso_date(r.end)},
                        {"due", r.due ? nlohmann::ordered_json(*r.due) : nlohmann::ordered_json(nullptr)},
                        {"installment", Money::of_minor_units(r.installment, d).real()},
                        {"interest", Money::of_minor_units(r.interest, d).real()},
                        {"capital", Money::of_minor_units(r.capital, d).real()},
                        {"balance", Money::of_minor_units(r.balance, d).real()}});
      }
      return rows.dump(2) + "\n";
    }
    case Format::table:
    default:
      break;
  }
  out = fmt::format("Schedule of loan {} on payroll type {}, from a balance of {}\n", escaped(s.loan),
                    escaped(s.payroll), money(s.start));
  out += fmt::format("{:<14} {:<10} {:<4} {:>14} {:>12} {:>12} {:>14}\n", "PERIOD", "ENDS", "DUE", "INSTALLMENT",
                     "INTEREST", "CAPITAL", "BALANCE AFTER");
  // The totals are kept in minor units, so they are exactly the sums of the printed lines.
  std::int64_t installment = 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  for (const ScheduleRow& r : s.rows) {
    // Being held comes before `due` in this column, and a question mark stands for an unknown
    // `due`.
    out += fmt::format("{:<14} {:<10} {:<4} {:>14} {:>12} {:>12} {:>14}\n", r.period.empty() ? "-" : escaped(r.period),
                       store::iso_date(r.end), r.held ? "held" : r.due ? (*r.due ? "yes" : "no") : "?",
                       money(r.installment),
                       money(r.interest), money(r.capital), money(r.balance));
    installment += r.installment;
    interest += r.interest;
    capital += r.capital;
  }
  out += fmt::format("{:<14} {:<10} {:<4} {:>14} {:>12} {:>12}\n", "TOTAL", fmt::format("{} periods", s.rows.size()),
                     "", money(installment), money(interest), money(capital));
  out += fmt::format("Ends: {}\n", s.stopped);
  return out;
}

}  // namespace app
