/*
 * Writes a new rate as rows in EVT and holds back the runs and removals that would contradict
 * them. change_rate passes a chain of checks, then hands one event per loan to record_event, all
 * in one transaction. Two guards tie those events to the period's recompute run:
 * refuse_unrecomputed_rate_change stops until that run has written the rate into MSP, and
 * refuse_remove_under_recompute keeps an event while its loan still carries what the run wrote.
 * rates_in_force reads the events back as a rate per loan. Refusals are thrown as Failure, so
 * control does not return to the check that made them.
 */
#include "ledger/rate_change.hpp"

#include <fmt/format.h>

#include "base/exit_status.hpp"
#include "host/text.hpp"
#include "ledger/bounds.hpp"
#include "ledger/decimals.hpp"
#include "ledger/payroll.hpp"
#include "ledger/period_order.hpp"
#include "store/common_sql.hpp"
#include "store/event_kind.hpp"
#include "store/run_state.hpp"

namespace app {
namespace {

using store::Database;
using store::Stmt;

[[noreturn]] void refuse(const std::string& message) { throw Failure(Exit::bad_input, message); }

// Checks the rate before looking up the record, then returns its TIPO_TASA as stored, trailing
// blanks included; change_rate trims it.
std::string parameters_type(Database& db, const std::string& cmp, double rate) {
  if (const auto what = out_of_bounds(rate, Quantity::rate)) refuse(fmt::format("--rate {}", *what));
  // Written as a negation because comparisons with NaN are false: a test for rate <= 0 would let
  // NaN through.
  if (!(rate > 0)) {
    refuse(fmt::format("--rate {} is not above 0: no installment is computed at a rate of 0 or less", rate));
  }
  // COALESCE keeps two cases apart: a record whose TIPO_TASA is NULL returns an empty text, while
  // a missing record gives no row and is refused.
  Stmt s = db.prepare("SELECT COALESCE(TIPO_TASA, '') FROM CMP WHERE rtrim(ID) = ?1");
  s.bind(1, cmp);
  if (!s.step()) refuse(fmt::format("there are no parameters '{}' in CMP", cmp));
  return s.text(0);
}

// The loans on `cmp` of `payroll` still owing something and not written off.
std::vector<std::string> loans_on(Database& db, const std::string& cmp, const std::string& payroll) {
  std::vector<Problem> problems;
  const int decimals = money_decimals(db, problems);
  // The first two characters of the description are cut off, so it must be at least two characters
  // long.
  if (!problems.empty()) refuse(describe(problems).substr(2));
  // The decimals bound to ?2 are used inside the balance expression, which is told that parameter
  // number. A write-off event excludes the loan whatever its date, since E.F_EVT is not looked at.
  Stmt s = db.prepare(fmt::format(
      "SELECT rtrim(N_PRESTAMO) FROM MSP WHERE rtrim(CMP_ID) = ?1 AND {0} > 0 AND {1} = ?3 "
      "AND NOT EXISTS (SELECT 1 FROM EVT E WHERE E.N_PRESTAMO = MSP.N_PRESTAMO AND E.KIND = '{2}') "
      "ORDER BY N_PRESTAMO",
      db.balance_of_msp(2), loan_payroll("MSP"), store::kWriteOffEvent));
  s.bind(1, cmp).bind(2, decimals).bind(3, payroll);
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

// Looks for a result of an open ordinary run of the period for a loan now on these parameters.
// Recompute runs do not count, as they post nothing. One row is enough, so the message names the
// lowest run and its first loan.
void refuse_if_settled(Database& db, const std::string& period, const std::string& cmp) {
  Stmt s = db.prepare(fmt::format(
      "SELECT R.ID, rtrim(L.N_PRESTAMO) FROM RUN R JOIN RESULT L ON L.RUN_ID = R.ID JOIN MSP M ON M.N_PRESTAMO = "
      "L.N_PRESTAMO WHERE R.CPR_ID = ?1 AND {} AND {} AND rtrim(M.CMP_ID) = ?2 ORDER BY R.ID, L.N_PRESTAMO LIMIT 1",
      store::open_run("R"), store::ordinary_run("R")));
  s.bind(1, period).bind(2, cmp);
  if (!s.step()) return;
  refuse(fmt::format("the rate of parameters '{}' is not changed from period '{}': run {} of the period (settled, "
                     "not closed) settled loan '{}' already at the old installment. Discard that run first (pgdta "
                     "discard --period '{}'), then record the change and settle the period again",
                     cmp, period, s.integer(0), s.text(1), period));
}

}  // namespace

std::vector<LoanEvent> change_rate(Database& db, const std::string& cmp, double rate, const std::string& period,
                                   const std::string& reason, bool dry_run) {
  db.require_layout();
  // Opened before the checks, so that what they read and the events written afterwards belong to
  // one transaction.
  store::Transaction tx(db);
  if (host::is(host::rtrim(parameters_type(db, cmp, rate)), "MONEDA")) {
    refuse(fmt::format("parameters '{}' take their rate from the currency table (CMP.TIPO_TASA 'Moneda'): change "
                       "the currency's values in MNDC instead",
                       cmp));
  }
  // The period's end becomes F_EVT, and rates_in_force accepts F_EVT <= end. The change therefore
  // counts for this period itself as well as for later ones.
  const std::string end = period_end(db, period);
  const std::string payroll = period_payroll(db, period);
  {
    Stmt closed = db.prepare(store::common_sql::latest_closed_run());
    closed.bind(1, period);
    if (closed.step()) {
      refuse(fmt::format("the rate of parameters '{}' is not changed from period '{}': the period is {} (run {}); "
                         "change it from a period not closed yet, or reopen this one first (pgdta reopen --period "
                         "'{}')",
                         cmp, period, closed.integer(1) != 0 ? "skipped" : "closed", closed.integer(0), period));
    }
  }
  if (auto r = later_closed_refusal(db, period, "changed in rate")) refuse(r->message);
  {
    // The event holds a loan and not the parameters, so the match goes through the loan's present
    // CMP_ID. An event of one loan is enough to refuse the change for all of them.
    Stmt there = db.prepare(fmt::format(
        "SELECT E.ID FROM EVT E JOIN MSP M ON M.N_PRESTAMO = E.N_PRESTAMO WHERE E.KIND = '{}' AND E.CPR_ID = ?1 "
        "AND rtrim(M.CMP_ID) = ?2 ORDER BY E.ID LIMIT 1",
        store::kRateEvent));
    there.bind(1, period).bind(2, cmp);
    if (there.step()) {
      refuse(fmt::format("parameters '{}' have a rate change from period '{}' already (event {}); remove it first "
                         "(pgdta remove-event --id {}) to record another",
                         cmp, period, there.integer(0), there.integer(0)));
    }
  }
  refuse_if_settled(db, period, cmp);
  const std::vector<std::string> loans = loans_on(db, cmp, payroll);
  if (loans.empty()) {
    refuse(fmt::format("no loan on parameters '{}' of payroll type '{}' owes anything: there is no rate to change "
                       "from period '{}'",
                       cmp, payroll, period));
  }
  // A separate loop ahead of the recording one: a hold on the last loan is found before an event
  // is written for the first.
  for (const std::string& loan : loans) {
    if (const auto hold = rate_change_refused_by_hold(db, loan, period)) refuse(*hold);
  }
  std::vector<LoanEvent> out;
  for (const std::string& loan : loans) {
    LoanEvent e;
    e.loan = loan;
    e.kind = store::kRateEvent;
    e.date = end;
    e.period = period;
    e.amount = rate;
    e.reason = reason;
    out.push_back(record_event(db, std::move(e)));
  }
  // A dry run has gone through record_event as well, so it meets the same refusals as a real one.
  // The list returned then describes events that were rolled back.
  if (dry_run) {
    tx.rollback();
  } else {
    tx.commit();
  }
  return out;
}

// Looks for either kind of event, so the same call serves before recording a rate change and
// before recording a hold. The event with the lowest ID is the one named; nullopt means neither
// kind is there.
std::optional<std::string> rate_change_refused_by_hold(Database& db, const std::string& loan,
                                                       const std::string& period) {
  Stmt s = db.prepare(fmt::format(
      "SELECT ID, KIND FROM EVT WHERE N_PRESTAMO = ?1 AND CPR_ID = ?2 AND KIND IN ('{}', '{}') ORDER BY ID LIMIT 1",
      store::kHoldEvent, store::kRateEvent));
  s.bind(1, loan).bind(2, period);
  if (!s.step()) return std::nullopt;
  // A held loan is passed over by the recompute run too: its installment
  // would never be computed at the new rate.
  return fmt::format("loan '{}' has a {} in period '{}' (event {}), and a rate change and a hold are not taken in "
                     "one period: hold it in another period, or change the rate from the next one",
                     loan, s.text(1) == store::kHoldEvent ? "hold" : "rate change", period, s.integer(0));
}

// Rows come oldest first and a later one overwrites the loan's entry, so the last change stands;
// on the same date the higher ID wins. With 1.5 from period A and 1.2 from a later period B, an
// end in between gives 1.5 and B's end gives 1.2. Before A's end the loan is absent from the map.
std::map<std::string, double, std::less<>> rates_in_force(Database& db, const std::string& end) {
  Stmt s = db.prepare(fmt::format(
      "SELECT rtrim(N_PRESTAMO), AMOUNT FROM EVT WHERE KIND = '{}' AND F_EVT <= ?1 ORDER BY F_EVT, ID",
      store::kRateEvent));
  s.bind(1, end);
  std::map<std::string, double, std::less<>> out;
  while (s.step()) out[s.text(0)] = s.real(1);
  return out;
}

// Matches the event's own period: a change made in an earlier period and still in force does not
// count here.
bool has_rate_change_in(Database& db, const std::string& period) {
  Stmt s = db.prepare(fmt::format("SELECT 1 FROM EVT WHERE KIND = '{}' AND CPR_ID = ?1", store::kRateEvent));
  s.bind(1, period);
  return s.step();
}

namespace {

// A key as one word of a shell command.
std::string shell_quoted(const std::string& key) {
  // Inside single quotes a shell takes all characters literally except the quote itself, which has
  // to close the word, be escaped and open it again: A'1 becomes 'A'\''1'. Without this a key with
  // a blank would split in two in the suggested command.
  std::string out = "'";
  for (const char c : key) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void refuse_unrecomputed_rate_change(Database& db, const std::string& period, const Selection& selection) {
  // An event is settled when MSP.TASA equals its amount and a recompute run of its period rewrote
  // the loan at that amount; loans written off by the event's date are left out. IS NOT DISTINCT
  // FROM matters under the NOT: with a plain = a NULL TASA could make the whole condition NULL,
  // and the loan would drop out of the refusal unnoticed.
  Stmt s = db.prepare(fmt::format(
      "SELECT E.ID, rtrim(E.N_PRESTAMO), rtrim(M.CMP_ID) FROM EVT E JOIN MSP M ON M.N_PRESTAMO = E.N_PRESTAMO "
      "WHERE E.KIND = '{0}' AND E.CPR_ID = ?4 AND {1} AND NOT EXISTS (SELECT 1 FROM EVT W WHERE W.N_PRESTAMO = "
      "E.N_PRESTAMO AND W.KIND = '{3}' AND W.F_EVT <= E.F_EVT) "
      "AND NOT (M.TASA IS NOT DISTINCT FROM E.AMOUNT AND EXISTS (SELECT 1 FROM RUN R JOIN RESULT L ON L.RUN_ID = "
      "R.ID WHERE R.CPR_ID = E.CPR_ID AND {2} AND L.N_PRESTAMO = E.N_PRESTAMO AND L.REWRITTEN = 1 "
      "AND L.TASA = E.AMOUNT)) ORDER BY E.ID",
      store::kRateEvent, in_selection(db, selection, "E.N_PRESTAMO"), store::recompute_run("R"), store::kWriteOffEvent));
  bind_selection(s, selection);
  // The period is ?4 because the numbers below it are left to the selection's own parameters.
  s.bind(4, period);
  if (!s.step()) return;
  // Copied out now, since the loop below steps the same statement on to the other loans. The
  // message names this first event, while the command lists the loans of all rows found.
  const std::int64_t event = s.integer(0);
  const std::string first = s.text(1);
  const std::string cmp = s.text(2);
  // The recompute run of those loans alone: one of every loan of the period
  // would compute the others' installments anew too, a hold's, a shorter
  // term's or a new term's among them.
  std::string loans = " --loan " + shell_quoted(first);
  while (s.step()) loans += " --loan " + shell_quoted(s.text(1));
  refuse(fmt::format("period '{}' has a rate change for CMP '{}' (event {}, loan '{}'): run settle --type C first "
                     "for the loans it changed (pgdta settle --period {} --type C{}), which computes their "
                     "installments anew at the new rate and posts nothing, then settle the period",
                     period, cmp, event, first, shell_quoted(period), loans));
}

// Events of other kinds pass at once. The loan's present rate is compared with the one in the
// run's result, so once MSP.TASA has moved on from it the run no longer blocks the removal. The
// newest such run is named.
void refuse_remove_under_recompute(Database& db, const LoanEvent& e) {
  if (e.kind != store::kRateEvent) return;
  Stmt s = db.prepare(fmt::format(
      "SELECT R.ID FROM RUN R JOIN RESULT L ON L.RUN_ID = R.ID JOIN MSP M ON M.N_PRESTAMO = L.N_PRESTAMO "
      "WHERE R.CPR_ID = ?1 AND {} AND L.N_PRESTAMO = ?2 AND L.REWRITTEN = 1 AND M.TASA IS NOT DISTINCT FROM L.TASA "
      "ORDER BY R.ID DESC LIMIT 1",
      store::recompute_run("R")));
  s.bind(1, e.period).bind(2, e.loan);
  if (!s.step()) return;
  refuse(fmt::format("event {} (rate change of loan '{}' from period '{}') is not removed: recompute run {} of the "
                     "period wrote the installment at that rate into the loan; discard it first (pgdta discard "
                     "--period '{}' --type C), then remove the change",
                     e.id, e.loan, e.period, s.integer(0), e.period));
}

}  // namespace app
