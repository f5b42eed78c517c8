/*
 * Decides whether a period may be settled or closed, given the runs of other periods. The two
 * require_ functions only read, returning quietly or throwing bad input, and share
 * refuse_earlier_open. Period ends are compared as text, which sorts like the dates because ISO
 * dates run from year to day; callers should therefore pass the `last_day` that period_end
 * returned.
 */
#include "period_order.hpp"

#include <fmt/format.h>

#include "exit_status.hpp"
#include "host/text.hpp"
#include "store/dates.hpp"

namespace app {
namespace {

using store::Stmt;

// Ordinary runs are those whose type does not begin with "C".
constexpr const char* kEarlierOpen =
    "SELECT R.ID, R.CPR_ID, C.F_Fin FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID "
    "WHERE R.CLOSED = 0 AND upper(substr(R.RUN_TYPE, 1, 1)) <> 'C' AND C.F_Fin < ?1 "
    "ORDER BY C.F_Fin, R.ID LIMIT 1";

// The comparison is strict, so neither the period itself nor another one ending the same day
// stands in the way. Of several open periods the earliest is named, which is the one to close
// first. `doing` completes the message, as in "is not settled".
void refuse_earlier_open(store::Database& db, const std::string& period, const std::string& last_day,
                         const char* doing) {
  Stmt earlier = db.prepare(kEarlierOpen);
  earlier.bind(1, last_day);
  if (earlier.step()) {
    throw Failure(Exit::bad_input,
                  fmt::format("period '{}' is not {}: period '{}', which ends earlier ({}), has run {} not closed "
                              "yet; close that period first (pgdta close --period '{}')",
                              period, doing, earlier.text(1), earlier.text(2), earlier.integer(0), earlier.text(1)));
  }
}

}  // namespace

std::string period_end(store::Database& db, const std::string& period) {
  Stmt cpr = db.prepare("SELECT F_Fin FROM CPR WHERE ID = ?1");
  cpr.bind(1, period);
  if (!cpr.step()) throw Failure(Exit::bad_input, fmt::format("there is no period '{}' in CPR", period));
  // A value that is not stored as text, NULL included, counts as no date.
  const auto day = cpr.type(0) == store::Type::text ? store::parse_iso_date(cpr.text(0)) : std::nullopt;
  if (!day || *day == 0) {
    throw Failure(Exit::bad_input,
                  fmt::format("CPR '{}': F_Fin is not a date (YYYY-MM-DD): the period needs its last day", period));
  }
  // Formatted anew from the parsed day, so callers get one form of the date to compare and store.
  return store::iso_date(*day);
}

// Only the first character counts, so "C1" is a recompute type as "C" is, while a type that is
// empty once trimmed is an ordinary one. The queries here and in period_close apply the same rule
// with substr, and the two must stay in step.
bool is_recompute_run(const std::string& type) {
  const std::string_view t = host::rtrim(type);
  return !t.empty() && host::is(t.substr(0, 1), "C");
}

void require_settle_order(store::Database& db, const std::string& period, const std::string& last_day) {
  refuse_earlier_open(db, period, last_day, "settled");
  Stmt later = db.prepare(
      "SELECT R.ID, R.CPR_ID, C.F_Fin FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID "
      "WHERE R.CLOSED = 1 AND C.F_Fin > ?1 ORDER BY C.F_Fin DESC, R.ID DESC LIMIT 1");
  // Any closed run that ends later is enough, whatever its type; the one that ends last is named.
  later.bind(1, last_day);
  if (later.step()) {
    throw Failure(Exit::bad_input,
                  fmt::format("period '{}' is not settled: period '{}', which ends later ({}), has closed run {}, "
                              "and a period cannot be settled after a later one was closed",
                              period, later.text(1), later.text(2), later.integer(0)));
  }
}

void require_close_order(store::Database& db, const std::string& period, const std::string& last_day,
                         std::int64_t run, const std::string& type) {
  // Checked before the order, since closing earlier periods would not make such a run closable.
  if (is_recompute_run(type)) {
    throw Failure(Exit::bad_input,
                  fmt::format("run {} of period '{}' is of type '{}': it computes installments anew and posts "
                              "nothing, so there is nothing to close; settle the period with an ordinary run to "
                              "close it",
                              run, period, type));
  }
  refuse_earlier_open(db, period, last_day, "closed");
}

}  // namespace app
