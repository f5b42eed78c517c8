/*
 * Enforces the order in which periods are settled, closed and skipped, by looking for one row that
 * breaks a rule and turning it into a message that names the way out. Each public check first
 * loads the period's end and payroll type into a Period, then runs its queries in turn and returns
 * the first refusal found; an empty result means no rule was broken. The rules for settling also
 * look at single loans, through a Selection, while those for closing look at whole periods.
 * Nothing is written here, so an answer holds only while the caller keeps the database from
 * changing.
 */
#include "ledger/period_order.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "ledger/payroll.hpp"
#include "store/common_sql.hpp"
#include "store/dates.hpp"
#include "store/run_state.hpp"

namespace app {
namespace {

using store::Stmt;

// What the queries are bound to: `end` is ISO text as period_end returns it, so that comparing it
// with F_Fin as text also orders by date, and `payroll` has its trailing blanks removed.
struct Period {
  std::string id;
  std::string end;
  std::string payroll;
};

Period period_of(store::Database& db, const std::string& period) {
  // period_end runs first, so a missing period or a bad F_Fin is thrown before the payroll type is
  // read.
  Period p{period, period_end(db, period), {}};
  p.payroll = period_payroll(db, period);
  return p;
}

// Needs a row whose run number is in `column` and whose skip flag is in the column right after it.
std::string closed_or_skipped(const Stmt& s, int column) {
  return s.integer(column + 1) != 0 ? fmt::format("is skipped (run {})", s.integer(column))
                                     : fmt::format("has closed run {}", s.integer(column));
}

// A skip is stored as a run as well, so one query finds both cases and the flag in column 1 picks
// the wording.
std::optional<Refusal> closed_itself(store::Database& db, const Period& p) {
  Stmt s = db.prepare(store::common_sql::latest_closed_run());
  s.bind(1, p.id);
  if (!s.step()) return std::nullopt;
  if (s.integer(1) != 0) {
    return Refusal{fmt::format("period '{0}' is not settled: it is skipped (run {1}); to settle it, undo the skip "
                               "first (pgdta reopen --period '{0}')",
                               p.id, s.integer(0))};
  }
  return Refusal{fmt::format("period '{0}' has a closed run (run {1}); it is not settled again (pgdta reopen "
                             "--period '{0}' undoes the close)",
                             p.id, s.integer(0))};
}

// The one refusal that sets `passed_over`, which lets a caller tell a period that is out of reach
// from one that only has to wait.
std::optional<Refusal> later_closed(store::Database& db, const Period& p, const char* doing) {
  Stmt s = db.prepare(store::common_sql::latest_closed_run_ending_after());
  s.bind(1, p.end).bind(2, p.payroll);
  if (!s.step()) return std::nullopt;
  // `doing` is compared as text through string_view, since comparing the two char pointers would
  // test addresses. When settling, the advice to reopen the later period is left out.
  return Refusal{fmt::format("period '{}' is not {}: period '{}', which ends later ({}), {}, and a period of a "
                             "payroll type cannot be {} once a later one of that type is closed or skipped{}",
                             p.id, doing, s.text(2), s.text(3), closed_or_skipped(s, 0), doing,
                             std::string_view(doing) == "settled"
                                 ? ""
                                 : fmt::format("; reopen period '{}' first", s.text(2))),
                 true};
}

// Unlike later_open, this takes no selection: an unclosed run of an earlier period holds back the
// whole period, whichever loans it settled.
std::optional<Refusal> earlier_open(store::Database& db, const Period& p, const char* doing) {
  Stmt s = db.prepare(store::common_sql::first_open_run_ending_before());
  s.bind(1, p.end).bind(2, p.payroll);
  if (!s.step()) return std::nullopt;
  return Refusal{fmt::format("period '{0}' is not {1}: period '{2}', which ends earlier ({3}), has run {4} not "
                             "closed yet; close that period first (pgdta close --period '{2}')",
                             p.id, doing, s.text(1), s.text(2), s.integer(0))};
}

// The selected loans of the period's payroll type, on the parameters ?1 to ?3
// (the selection) and ?6 (the payroll type). Asked of each row the runs lead
// to, as a count: as a list of loans in scope, a planner may start from every
// loan and read all their postings.
std::string in_scope(store::Database& db, const Selection& selection, const char* loan_column) {
  // The subquery is tied to the outer row through `loan_column`, so the caller must pass a column
  // of its own query, bind the selection and bind ?6. Numbers ?4 and ?5 are left for the caller's
  // period and end date.
  return fmt::format("(SELECT count(*) FROM MSP WHERE MSP.N_PRESTAMO = {} AND {} AND {} = ?6) > 0", loan_column,
                     selected_loans(db, selection), loan_payroll("MSP"));
}

// Finds an unclosed run that took its balance from before this period. With this period ending on
// 15 March, an open run for 31 March that holds a selected loan is a hit; one that holds only
// other loans isn't.
std::optional<Refusal> later_open(store::Database& db, const Period& p, const Selection& selection) {
  // The >= also catches another period that ends on the same day, and C.ID <> ?4 keeps the
  // period's own unclosed run from blocking its resettlement. The ORDER BY makes the row reported
  // the earliest one, so repeated calls name the same run and loan.
  Stmt s = db.prepare(fmt::format(
      "SELECT R.ID, rtrim(C.ID), C.F_Fin, L.N_PRESTAMO FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID "
      "JOIN RESULT L ON L.RUN_ID = R.ID WHERE {} AND {} AND C.ID <> ?4 AND C.F_Fin >= ?5 AND {} AND {} "
      "ORDER BY C.F_Fin, R.ID, L.N_PRESTAMO LIMIT 1",
      store::open_run("R"), store::ordinary_run("R"), store::common_sql::of_payroll("C", 6),
      in_scope(db, selection, "L.N_PRESTAMO")));
  bind_selection(s, selection);
  s.bind(4, p.id).bind(5, p.end).bind(6, p.payroll);
  if (!s.step()) return std::nullopt;
  const std::string other = s.text(1);
  return Refusal{fmt::format(
      "period '{0}' is not settled: period '{1}', which ends {2} ({3}), has run {4} not closed yet, and it settled "
      "loan '{5}' on the balance from before period '{0}'; settling period '{0}' now would leave that run on a "
      "balance that is no longer true. Discard run {4} first (pgdta discard --period '{1}'), then settle and close "
      "period '{0}' before period '{1}'",
      p.id, other, s.text(2) == p.end ? "on the same day" : "later", s.text(2), s.integer(0),
      s.text(3))};
}

// The periods that end on the day lead, then their runs, then those runs'
// postings: few, where the postings of every loan in scope are many (SQLite
// keeps the order of a CROSS JOIN). "R.ID + 0" is no order an index has, so
// that no planner walks the postings' index by run to stop at the first row
// in scope, past the postings of every other day.
std::optional<Refusal> posted_same_day(store::Database& db, const Period& p, const Selection& selection) {
  // No condition on the period's payroll type, unlike later_open, and closed runs count too: the
  // rule is about the loan and the day. Only the loans are narrowed, by in_scope, to this period's
  // type. COALESCE keeps the type printable when TNM_ID is NULL.
  Stmt s = db.prepare(fmt::format(
      "SELECT R.ID, rtrim(C.ID), COALESCE(rtrim(C.TNM_ID), ''), R.CLOSED, T.N_PRESTAMO FROM CPR C "
      "CROSS JOIN RUN R CROSS JOIN TAB_N T WHERE R.CPR_ID = C.ID AND T.RUN_ID = R.ID "
      "AND {} AND C.ID <> ?4 AND C.F_Fin = ?5 AND {} ORDER BY R.ID + 0, T.N_PRESTAMO LIMIT 1",
      store::ordinary_run("R"), in_scope(db, selection, "T.N_PRESTAMO")));
  bind_selection(s, selection);
  s.bind(4, p.id).bind(5, p.end).bind(6, p.payroll);
  if (!s.step()) return std::nullopt;
  const std::string other = s.text(1);
  // Whether the other run is closed decides the second way out: a closed one has to be reopened,
  // an unclosed one can be discarded.
  return Refusal{fmt::format(
      "period '{0}' is not settled: loan '{1}' is already deducted for {2}, the day this period ends, in {3} run {4} "
      "of period '{5}' (payroll type '{6}'), and a loan is deducted once for a day; settle period '{0}' without loan "
      "'{1}'{7}",
      p.id, s.text(4), p.end, s.integer(3) != 0 ? "closed" : "unclosed", s.integer(0), other,
      s.text(2),
      s.integer(3) != 0 ? fmt::format(", or reopen period '{}' and settle it again without the loan", other)
                        : fmt::format(", or discard run {} first (pgdta discard --period '{}')", s.integer(0), other))};
}

// Looks for an earlier period that nobody has dealt with, as opposed to one with a run still
// waiting, which earlier_open reports.
std::optional<Refusal> gap_before(store::Database& db, const Period& p, const char* doing) {
  Stmt s = db.prepare(store::common_sql::first_gap_before());
  s.bind(1, p.end).bind(2, p.payroll).bind(3, p.id);
  if (!s.step()) return std::nullopt;
  return Refusal{fmt::format("period '{0}' is not {3}: period '{1}', which ends earlier ({2}), is neither closed "
                             "nor skipped, and once period '{0}' is {3} it could never be settled; settle and close "
                             "period '{1}' first, or mark it not deducted (pgdta skip --period '{1}')",
                             p.id, s.text(0), s.text(1), doing)};
}

}  // namespace

std::string period_end(store::Database& db, const std::string& period) {
  Stmt cpr = db.prepare(store::common_sql::kPeriodEnd);
  cpr.bind(1, period);
  if (!cpr.step()) throw Failure(Exit::bad_input, fmt::format("there is no period '{}' in CPR", period));
  // A value stored as a number or as NULL is never parsed, only text is; day 0 is then refused
  // along with text that doesn't parse.
  const auto day = cpr.type(0) == store::Type::text ? store::parse_iso_date(cpr.text(0)) : std::nullopt;
  if (!day || *day == 0) {
    throw Failure(Exit::bad_input, fmt::format("CPR '{}': F_Fin is not a date (YYYY-MM-DD): the period needs its "
                                               "last day",
                                               period));
  }
  // Written out again from the parsed day, so that callers compare and store one uniform spelling
  // of the date.
  return store::iso_date(*day);
}

std::optional<Refusal> settle_order_refusal(store::Database& db, const std::string& period,
                                            const Selection& selection) {
  const Period p = period_of(db, period);
  // The first refusal wins. The period's own state comes first, then the two tests on whole
  // periods, then the two that depend on the selected loans; a caller who narrows the selection
  // can get past the last two only.
  if (auto r = closed_itself(db, p)) return r;
  if (auto r = later_closed(db, p, "settled")) return r;
  if (auto r = earlier_open(db, p, "settled")) return r;
  if (auto r = later_open(db, p, selection)) return r;
  return posted_same_day(db, p, selection);
}

void require_settle_order(store::Database& db, const std::string& period, const Selection& selection) {
  if (auto r = settle_order_refusal(db, period, selection)) throw Failure(Exit::bad_input, r->message);
}

std::optional<Refusal> close_order_refusal(store::Database& db, const std::string& period, const char* doing) {
  const Period p = period_of(db, period);
  // The unclosed run is reported ahead of a gap, so the user is told to finish work already begun
  // before being told to settle or skip another period. Whether the period itself is closed isn't
  // asked here; period_close.cpp tests that before it calls.
  if (auto r = earlier_open(db, p, doing)) return r;
  return gap_before(db, p, doing);
}

std::optional<Refusal> later_closed_refusal(store::Database& db, const std::string& period, const char* doing) {
  return later_closed(db, period_of(db, period), doing);
}

// Must be called before the close or skip is written. An empty list means that no period would be
// left behind.
std::vector<std::string> passed_over_by_closing(store::Database& db, const std::string& period) {
  const Period p = period_of(db, period);
  Stmt s = db.prepare(store::common_sql::periods_left_by_closing());
  s.bind(1, p.end).bind(2, p.payroll).bind(3, p.id);
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

}  // namespace app
