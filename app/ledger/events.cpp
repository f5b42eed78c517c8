/*
 * Records dated events on a loan, removes them, and answers which loans they take out of a period.
 * A change opens a transaction, runs its refusals, writes EVT and where needed MSP, and ends in
 * finish(), which commits or, for a dry run, rolls back. Refusals throw, so nothing after them
 * runs. They keep one rule: an event that moves the balance stands on the balance left on its
 * date, so no run or later event may have counted on another one. The refuse_reopen functions keep
 * the same rule when a period is to be reopened.
 */
#include "ledger/events.hpp"

#include <fmt/format.h>

#include <tuple>
#include <utility>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/user_name.hpp"
#include "ledger/annuity.hpp"
#include "ledger/bounds.hpp"
#include "ledger/decimals.hpp"
#include "ledger/payroll.hpp"
#include "ledger/period_order.hpp"
#include "ledger/rate_change.hpp"
#include "store/common_sql.hpp"
#include "store/dates.hpp"
#include "store/event_kind.hpp"
#include "store/money.hpp"
#include "store/run_state.hpp"

namespace app {
namespace {

using store::Database;
using store::Stmt;

// Never returns, so the code after a refused condition may rely on the opposite, such as a row
// having been read.
[[noreturn]] void refuse(const std::string& message) { throw Failure(Exit::bad_input, message); }

// event_of reads these by position, 0 to 10, so a column added or moved here has to be matched
// there. Missing texts become '', while AMOUNT, TERM and PREV_PLAZO keep their NULL, because none
// and 0 mean different things.
constexpr const char* kEventColumns =
    "ID, rtrim(N_PRESTAMO), KIND, F_EVT, COALESCE(rtrim(CPR_ID), ''), AMOUNT, COALESCE(REASON, ''), "
    "COALESCE(RECORDED_AT, ''), COALESCE(RECORDED_BY, ''), TERM, PREV_PLAZO";

// The row does not hold the decimals of the amount; a caller that shows amounts sets them
// afterwards, as loan_events does.
LoanEvent event_of(const Stmt& s) {
  LoanEvent e;
  e.id = s.integer(0);
  e.loan = s.text(1);
  e.kind = s.text(2);
  e.date = s.text(3);
  e.period = s.text(4);
  // A value that is not a number leaves the amount empty instead of being converted to one.
  if (s.type(5) == store::Type::real || s.type(5) == store::Type::integer) e.amount = s.real(5);
  e.reason = s.text(6);
  e.recorded_at = s.text(7);
  e.recorded_by = s.text(8);
  if (s.type(9) == store::Type::integer) e.term = s.integer(9);
  if (s.type(10) == store::Type::integer) e.prev_plazo = s.integer(10);
  return e;
}

// The two kinds differ in what gives way: one leaves MSP.CUOTA alone so that the loan ends sooner,
// the other recomputes it. A top-up is not among them, as it raises the balance.
bool is_prepayment(std::string_view kind) {
  return kind == store::kPayTermEvent || kind == store::kPayInstallmentEvent;
}

// What an event is, for messages: "hold of loan 'L' in period 'P'".
std::string described(const LoanEvent& e) {
  if (e.kind == store::kHoldEvent) return fmt::format("hold of loan '{}' in period '{}'", e.loan, e.period);
  if (e.kind == store::kWriteOffEvent) return fmt::format("write-off of loan '{}' on {}", e.loan, e.date);
  if (e.kind == store::kRateEvent) return fmt::format("rate change of loan '{}' from period '{}'", e.loan, e.period);
  if (is_prepayment(e.kind)) return fmt::format("prepayment of loan '{}' on {}", e.loan, e.date);
  if (e.kind == store::kLendEvent) return fmt::format("top-up of loan '{}' on {}", e.loan, e.date);
  // A kind without wording of its own is still named, so a refusal about it can be understood.
  return fmt::format("event '{}' of loan '{}' on {}", e.kind, e.loan, e.date);
}

// What the refusals check an event against, read once inside the transaction. The balance is
// already rounded to `decimals`, and `key` is the trimmed loan number used in later queries and
// messages.
struct LoanState {
  std::string key;
  std::optional<std::string> payroll;  // none: TNM has several types and MSP.TNM_ID is empty
  std::string starts;                  // ISO, '' for none
  store::Money balance = store::Money::zero(2);
  int decimals = 2;
};

LoanState loan_state(Database& db, const std::string& loan) {
  LoanState l;
  std::vector<Problem> problems;
  // The decimals come first because both the balance query (?2) and the rounding below need them;
  // with a bad setting no event is recorded at all.
  l.decimals = money_decimals(db, problems);
  if (!problems.empty()) refuse(describe(problems).substr(2));
  Stmt s = db.prepare(fmt::format("SELECT rtrim(N_PRESTAMO), {}, F_INICIO, {} FROM MSP WHERE N_PRESTAMO = ?1",
                                  loan_payroll("MSP"), db.balance_of_msp(2)));
  s.bind(1, loan).bind(2, l.decimals);
  if (!s.step()) refuse(fmt::format("there is no loan '{}' in MSP", loan));
  l.key = s.text(0);
  if (!s.is_null(1)) l.payroll = s.text(1);
  if (s.type(2) == store::Type::text) {
    const auto day = store::parse_iso_date(s.text(2));
    // A start that is missing, unreadable or day 0 stays '', which sorts before every ISO date, so
    // the loan counts as started from the beginning.
    if (day && *day > 0) l.starts = store::iso_date(*day);
  }
  // A NULL balance counts as 0, which refuse_if_closed_out then treats as paid off.
  l.balance = store::Money::booked(s.is_null(3) ? 0.0 : s.real(3), l.decimals);
  return l;
}

// The reference points into `l`, so the LoanState has to outlive it; callers keep theirs until the
// event is recorded.
const std::string& payroll_of(const LoanState& l) {
  if (!l.payroll) {
    refuse(fmt::format("loan '{}' has no payroll type: MSP.TNM_ID is empty and TNM has several types; set its "
                       "TNM_ID first (pgdta import --table MSP --replace)",
                       l.key));
  }
  return *l.payroll;
}

void refuse_if_closed_out(Database& db, const LoanState& l, const char* doing) {
  // Looked up before the balance is tested: a written-off loan owes 0 as well, and would otherwise
  // be reported as paid off, without the event to remove.
  Stmt off = db.prepare(fmt::format("SELECT ID, F_EVT FROM EVT WHERE N_PRESTAMO = ?1 AND KIND = '{}' ORDER BY ID",
                                    store::kWriteOffEvent));
  off.bind(1, l.key);
  if (off.step()) {
    refuse(fmt::format("loan '{}' is not {}: it was written off on {} (event {}); remove the write-off first "
                       "(pgdta remove-event --id {}) if it was a mistake",
                       l.key, doing, off.text(1), off.integer(0), off.integer(0)));
  }
  // The balance is compared after rounding, so a remainder of 0.004 at 2 decimals is 0 and the
  // loan counts as paid off.
  if (l.balance.minor_units() <= 0) {
    refuse(fmt::format("loan '{}' is not {}: it is paid off (its balance is {})", l.key, doing, l.balance.text()));
  }
}

// An open ordinary run of a period of `payroll` ending on or after `from`
// that settled the loan: the run stands on what the event would change.
void refuse_if_open_run_settled(Database& db, const std::string& loan, const std::string& payroll,
                                const std::string& from, const std::string& doing) {
  Stmt s = db.prepare(fmt::format(
      "SELECT R.ID, rtrim(C.ID) FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID JOIN RESULT L ON L.RUN_ID = R.ID "
      "WHERE {} AND {} AND {} AND C.F_Fin >= ?2 AND L.N_PRESTAMO = ?3 ORDER BY C.F_Fin, R.ID LIMIT 1",
      store::open_run("R"), store::ordinary_run("R"), store::common_sql::of_payroll("C", 1)));
  // ISO dates compare correctly as text. For an event on the 15th, an open run of a period ending
  // on the 10th does not matter, while one ending on the 31st is refused. The earliest such period
  // is the one named.
  s.bind(1, payroll).bind(2, from).bind(3, loan);
  if (!s.step()) return;
  refuse(fmt::format("{}: run {} of period '{}' (settled, not closed) settled loan '{}' already, on what this would "
                     "change, and closing it would book that. Discard that run first (pgdta discard --period '{}'), "
                     "then settle the period again after",
                     doing, s.integer(0), s.text(1), loan, s.text(1)));
}

// Wording handed to the shared checks, so that write-offs, prepayments and top-ups get messages of
// their own from the same code.
struct Doing {
  const char* done;   // "written off"
  const char* event;  // "the write-off"
};

// An event that changes the balance from `day` on stands on the balance left
// there: refused inside a closed period of the loan's payroll type, and while
// a period of that type ending before it is not closed yet.
void refuse_if_date_unsettled(Database& db, const LoanState& l, const std::string& payroll, const std::string& day,
                              const Doing& doing) {
  {
    Stmt closed = db.prepare(fmt::format(
        "SELECT R.ID, rtrim(C.ID), C.F_Fin, R.SKIPPED FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID "
        "WHERE {} AND {} AND C.F_Fin >= ?2 ORDER BY C.F_Fin, R.ID LIMIT 1",
        store::closed_run("R"), store::common_sql::of_payroll("C", 1)));
    // The period's last day belongs to it: when the last closed period ends on the 30th, an event
    // on the 30th is refused and one on the next day passes this test. A skipped period blocks
    // just as a closed one does; only the wording differs.
    closed.bind(1, payroll).bind(2, day);
    if (closed.step()) {
      refuse(fmt::format("loan '{}' is not {} on {}: period '{}' of its payroll type, ending {}, is {} (run "
                         "{}), and an event dated inside a closed period is refused; date it after the last closed "
                         "period of payroll type '{}'",
                         l.key, doing.done, day, closed.text(1), closed.text(2),
                         closed.integer(3) != 0 ? "skipped" : "closed", closed.integer(0), payroll));
    }
  }
  {
    // Periods before the loan's start deduct nothing; passed-over ones
    // never will.
    Stmt open = db.prepare(fmt::format(
        "SELECT rtrim(C.ID), C.F_Fin FROM CPR C WHERE {0} AND C.F_Fin < ?2 AND C.F_Fin >= ?3 "
        "AND NOT EXISTS (SELECT 1 FROM RUN R WHERE R.CPR_ID = C.ID AND {1}) "
        "AND NOT EXISTS (SELECT 1 FROM RUN R JOIN CPR D ON D.ID = R.CPR_ID WHERE {1} AND {2} AND D.F_Fin > C.F_Fin) "
        "ORDER BY C.F_Fin, C.ID LIMIT 1",
        store::common_sql::of_payroll("C", 1), store::closed_run("R"), store::common_sql::of_payroll("D", 1)));
    // A period ending on `day` itself is not in the way, since the query takes those ending
    // strictly before it. With an open period ending on the 31st, an event on the 31st is accepted
    // and one on the next day waits for the close. The message therefore offers both ways out:
    // close the period, or date the event no later than its end.
    open.bind(1, payroll).bind(2, day).bind(3, l.starts);
    if (open.step()) {
      refuse(fmt::format("loan '{}' is not {} on {}: period '{}' ends before it ({}) and is not closed, so "
                         "the balance left on {} is not known yet; close period '{}' first, or date {} "
                         "on or before {}",
                         l.key, doing.done, day, open.text(0), open.text(1), day, open.text(0), doing.event,
                         open.text(1)));
    }
  }
}

// The kinds of event that move the balance, as an SQL list.
std::string balance_kinds() {
  // Read both when an event is recorded and when one is removed. A new kind that moves the balance
  // has to be added here, or events dated before it could be recorded or removed underneath it.
  return fmt::format("('{}', '{}', '{}', '{}')", store::kWriteOffEvent, store::kPayTermEvent,
                     store::kPayInstallmentEvent, store::kLendEvent);
}

// An event that moves the balance on `day` stands on the balance left then:
// refused while one dated later is recorded, which that balance would count.
void refuse_if_later_balance_event(Database& db, const LoanState& l, const std::string& day, const Doing& doing) {
  Stmt s = db.prepare(fmt::format("SELECT ID, KIND, F_EVT FROM EVT WHERE N_PRESTAMO = ?1 AND KIND IN {} AND "
                                  "F_EVT > ?2 ORDER BY F_EVT DESC, ID DESC LIMIT 1",
                                  balance_kinds()));
  // Events on the same day are allowed, since the balance then rightly counts the earlier one. The
  // query picks the latest event, so the date the message suggests clears every later one at once.
  s.bind(1, l.key).bind(2, day);
  if (!s.step()) return;
  LoanEvent later;
  later.id = s.integer(0);
  later.kind = s.text(1);
  later.date = s.text(2);
  later.loan = l.key;
  refuse(fmt::format("loan '{}' is not {} on {}: the {} (event {}) is dated later, and the balance left on {} "
                     "would count it; date {} on or after {}, or remove event {} first",
                     l.key, doing.done, day, described(later), later.id, day, doing.event, later.date, later.id));
}

// MSP.CUOTA recomputed on the loan's balance now, over the installments
// the ledger has not booked; a loan with no stored installment is left to
// its next run, which computes one. The installments before and after.
std::pair<std::optional<double>, std::optional<double>> recompute_installment(Database& db, const std::string& loan,
                                                                              int decimals) {
  // Callers insert or delete the EVT row, and set any new Plazo, before calling this, so that the
  // values read here are those after the change.
  Stmt s = db.prepare(fmt::format(
      "SELECT Plazo, PLAZO_DEDUC, Amortizacion, CUOTA, TASA, {} FROM MSP WHERE N_PRESTAMO = ?1",
      db.balance_of_msp(2)));
  s.bind(1, loan).bind(2, decimals);
  if (!s.step()) refuse(fmt::format("there is no loan '{}' in MSP", loan));
  const auto number = [&](int c) { return s.type(c) == store::Type::real || s.type(c) == store::Type::integer; };
  // A missing, zero or negative installment returns two empty values and writes nothing.
  if (!number(3) || !(s.real(3) > 0)) return {};
  host::MSP m;
  // Columns that do not hold numbers count as 0. An Amortizacion of 0 then makes installments_left
  // answer 1, so the whole balance falls due in one installment.
  m.Plazo = number(0) ? static_cast<std::int32_t>(s.integer(0)) : 0;
  m.PLAZO_DEDUC = number(1) ? static_cast<std::int32_t>(s.integer(1)) : 0;
  m.Amortizacion = number(2) ? static_cast<std::int32_t>(s.integer(2)) : 0;
  const double before = s.real(3);
  const double rate = number(4) ? s.real(4) : 0.0;
  const double balance = s.is_null(5) ? 0.0 : s.real(5);
  // Ends the read of the row that the UPDATE below changes.
  s.reset();
  Stmt booked = db.prepare(store::common_sql::installments_booked());
  booked.bind(1, loan);
  const std::int64_t count = booked.step() ? booked.integer(0) : 0;
  booked.reset();
  // With a balance of 1200 at rate 0, Plazo 360, nothing in PLAZO_DEDUC, 30 days an installment
  // and 6 booked, 360 / 30 - 6 = 6 are left and the installment is 200. The result is stored
  // unrounded.
  const double after = annuity(balance, rate, installments_left(m, count));
  db.prepare(fmt::format("UPDATE MSP SET CUOTA = {} WHERE N_PRESTAMO = ?2", db.parameter_as(1, store::Kind::real)))
      .bind(1, after)
      .bind(2, loan)
      .run();
  return {before, after};
}

// A dry run goes through the same checks and writes as a real one and is undone only here, so what
// it reports is what a real one would do.
void finish(store::Transaction& tx, bool dry_run) {
  if (dry_run) {
    tx.rollback();
  } else {
    tx.commit();
  }
}

}  // namespace

// Checks nothing itself: the caller has made its refusals and holds the transaction. The event
// comes back with its number, time and user filled in, and keeps the decimals it was given, which
// are not stored.
LoanEvent record_event(Database& db, LoanEvent e) {
  e.recorded_by = user_name();
  // The time is the database's own and returns with the new ID, so the caller gets exactly what
  // was stored. Parameter numbers do not follow the column order, because RECORDED_AT takes none.
  Stmt insert = db.prepare(fmt::format(
      "INSERT INTO EVT (N_PRESTAMO, KIND, F_EVT, CPR_ID, AMOUNT, REASON, RECORDED_AT, RECORDED_BY, TERM, PREV_PLAZO) "
      "VALUES (?1, ?2, ?3, ?4, {}, ?6, {}, ?7, {}, {}) RETURNING ID, RECORDED_AT",
      db.parameter_as(5, store::Kind::real), db.now_text(), db.parameter_as(8, store::Kind::integer),
      db.parameter_as(9, store::Kind::integer)));
  insert.bind(1, e.loan).bind(2, e.kind).bind(3, e.date);
  // An empty period or reason is stored as NULL; kEventColumns turns it back into '' on reading.
  if (e.period.empty()) {
    insert.bind_null(4);
  } else {
    insert.bind(4, e.period);
  }
  if (e.amount) {
    insert.bind(5, *e.amount);
  } else {
    insert.bind_null(5);
  }
  if (e.reason.empty()) {
    insert.bind_null(6);
  } else {
    insert.bind(6, e.reason);
  }
  insert.bind(7, e.recorded_by);
  const auto bind_whole = [&](int at, const std::optional<std::int64_t>& v) {
    if (v) {
      insert.bind(at, *v);
    } else {
      insert.bind_null(at);
    }
  };
  bind_whole(8, e.term);
  bind_whole(9, e.prev_plazo);
  if (!insert.step()) throw store::Error(store::Error::Kind::other, "the new event got no ID");
  e.id = insert.integer(0);
  e.recorded_at = insert.text(1);
  // One step leaves the statement active, so it is ended here, before the caller commits or rolls
  // back.
  insert.reset();
  return e;
}

// A hold moves no balance, so it skips the checks on the balance of a date. It is tied to one
// period instead: that period must be of the loan's payroll type, not closed, and not over before
// the loan starts.
LoanEvent hold_period(Database& db, const std::string& loan, const std::string& period, const std::string& reason,
                      bool dry_run) {
  db.require_layout();
  store::Transaction tx(db);
  const LoanState l = loan_state(db, loan);
  const std::string end = period_end(db, period);
  const std::string of_period = period_payroll(db, period);
  const std::string& payroll = payroll_of(l);
  if (of_period != payroll) {
    refuse(fmt::format("period '{}' is of payroll type '{}', and loan '{}' of '{}': a loan is held in a period of its "
                       "own payroll type",
                       period, of_period, l.key, payroll));
  }
  refuse_if_closed_out(db, l, "held");
  // A loan starting on the period's last day can still be held; only a later start is refused.
  if (!l.starts.empty() && l.starts > end) {
    refuse(fmt::format("loan '{}' is not held in period '{}': it starts on {}, after the period ends ({}), and "
                       "nothing is deducted from it there anyway",
                       l.key, period, l.starts, end));
  }
  {
    Stmt there = db.prepare(fmt::format("SELECT ID FROM EVT WHERE N_PRESTAMO = ?1 AND KIND = '{}' AND CPR_ID = ?2",
                                        store::kHoldEvent));
    // Keeps a loan to one hold in a period.
    there.bind(1, l.key).bind(2, period);
    if (there.step()) {
      refuse(fmt::format("loan '{}' is held in period '{}' already (event {})", l.key, period, there.integer(0)));
    }
  }
  {
    Stmt closed = db.prepare(store::common_sql::latest_closed_run());
    closed.bind(1, period);
    if (closed.step()) {
      refuse(fmt::format("loan '{}' is not held in period '{}': the period is {} (run {}), and an event inside a "
                         "closed period is refused; reopen it first (pgdta reopen --period '{}')",
                         l.key, period, closed.integer(1) != 0 ? "skipped" : "closed", closed.integer(0), period));
    }
  }
  // These two helpers return their refusal instead of throwing it, so the text is passed on here.
  if (auto r = later_closed_refusal(db, period, "held")) refuse(r->message);
  if (auto r = rate_change_refused_by_hold(db, l.key, period)) refuse(*r);
  // Searching from the period's own end covers an open run of this period as well as those of
  // later ones.
  refuse_if_open_run_settled(db, l.key, payroll, end, fmt::format("loan '{}' is not held in period '{}'", l.key,
                                                                  period));

  LoanEvent e;
  e.loan = l.key;
  e.kind = store::kHoldEvent;
  // Dating the hold on the period's end lets remove_event's test for runs ending on or after the
  // event find the held period itself.
  e.date = end;
  e.period = period;
  e.reason = reason;
  e = record_event(db, std::move(e));
  finish(tx, dry_run);
  return e;
}

// The amount is not asked for: it is the whole balance that loan_state read, and the date checks
// below are what make that the balance on `date`.
LoanEvent write_off(Database& db, const std::string& loan, host::Date date, const std::string& reason,
                    bool dry_run) {
  db.require_layout();
  store::Transaction tx(db);
  const LoanState l = loan_state(db, loan);
  const std::string& payroll = payroll_of(l);
  refuse_if_closed_out(db, l, "written off");
  const std::string day = store::iso_date(date);
  // Together these establish that nothing moves the balance between `day` and now: earlier periods
  // are closed or passed over, no period from that day on is closed, and no balance event is dated
  // later.
  refuse_if_date_unsettled(db, l, payroll, day, {"written off", "the write-off"});
  refuse_if_later_balance_event(db, l, day, {"written off", "the write-off"});
  refuse_if_open_run_settled(db, l.key, payroll, day, fmt::format("loan '{}' is not written off on {}", l.key, day));

  LoanEvent e;
  e.loan = l.key;
  e.kind = store::kWriteOffEvent;
  e.date = day;
  e.amount = l.balance.real();
  // Not stored with the event; it travels back so that the command can print the amount.
  e.decimals = l.decimals;
  e.reason = reason;
  e = record_event(db, std::move(e));
  finish(tx, dry_run);
  return e;
}

namespace {

// The refusals of an event that moves the balance by `amount` on `date`.
store::Money refuse_balance_event(Database& db, const LoanState& l, host::Date date, double amount,
                                  const Doing& doing) {
  // Shared by prepayments and top-ups. It returns the amount as Money once it is known to fit, so
  // callers do their sums in that type and not on the raw double.
  const std::string& payroll = payroll_of(l);
  refuse_if_closed_out(db, l, doing.done);
  // The bounds come first, so an infinite or NaN amount is named as such before the sign and the
  // decimals are tested.
  if (const auto what = out_of_bounds(amount, Quantity::amount)) refuse(fmt::format("--amount {} {}", amount, *what));
  if (!(amount > 0)) refuse(fmt::format("--amount {} is not above 0: {} moves the balance", amount, doing.event));
  // Refused rather than rounded: at 2 decimals 10.005 is turned away, because the stored amount
  // would differ from the one given.
  if (!store::is_booked(amount, l.decimals)) {
    refuse(fmt::format("--amount {} has more decimals than the {} that money is booked to", amount, l.decimals));
  }
  const std::string day = store::iso_date(date);
  refuse_if_date_unsettled(db, l, payroll, day, doing);
  refuse_if_later_balance_event(db, l, day, doing);
  refuse_if_open_run_settled(db, l.key, payroll, day, fmt::format("loan '{}' is not {} on {}", l.key, doing.done,
                                                                  day));
  return store::Money::booked(amount, l.decimals);
}

// MSP.Plazo for `term` installments from now on, after those the ledger
// booked; the Plazo it replaces (none when it is not a number).
struct NewTerm {
  std::int64_t plazo = 0;
  // Kept in EVT.PREV_PLAZO, from which remove_event puts the old term back; when it is empty, that
  // puts back NULL.
  std::optional<std::int64_t> prev_plazo;
};

// Works out and checks the new Plazo but writes nothing; lend stores it with set_plazo.
NewTerm new_term_of(Database& db, const std::string& loan, std::int64_t term) {
  if (term <= 0) {
    refuse(fmt::format("--term {} is not above 0: the new term is the number of installments from the top-up on",
                       term));
  }
  Stmt s = db.prepare("SELECT Plazo, PLAZO_DEDUC, Amortizacion FROM MSP WHERE N_PRESTAMO = ?1");
  s.bind(1, loan);
  if (!s.step()) refuse(fmt::format("there is no loan '{}' in MSP", loan));
  const auto whole = [&](int c) -> std::optional<std::int64_t> {
    if (s.type(c) == store::Type::integer) return s.integer(c);
    return std::nullopt;
  };
  NewTerm out;
  out.prev_plazo = whole(0);
  // A PLAZO_DEDUC that is not an integer counts as 0, in line with how recompute_installment reads
  // it when the column is empty.
  const std::int64_t deducted = whole(1).value_or(0);
  const std::int64_t interval = whole(2).value_or(0);
  s.reset();
  // Also keeps the division in the range test below from dividing by 0.
  if (interval <= 0) {
    refuse(fmt::format("loan '{}' is not lent more over a new term: it has no installment interval "
                       "(MSP.Amortizacion is not above 0), so a term has no installments",
                       loan));
  }
  Stmt booked = db.prepare(store::common_sql::installments_booked());
  booked.bind(1, loan);
  const std::int64_t count = booked.step() ? booked.integer(0) : 0;
  booked.reset();
  // The installments left are (Plazo - PLAZO_DEDUC) / Amortizacion less the
  // booked ones (annuity.hpp): the term's when Plazo is this.
  constexpr std::int64_t kMostDays = 2147483647;
  // The order matters. Bounding term and count first keeps their sum from overflowing, and
  // dividing the limit by the interval tests the product without forming it; only then is it
  // multiplied and added to.
  const bool fits = term <= kMostDays && count <= kMostDays && (count + term) <= kMostDays / interval &&
                    deducted + (count + term) * interval <= kMostDays;
  // With 30 days deducted, 5 installments booked, a term of 12 and 30 days each, Plazo is 30 + 17
  // * 30 = 540. installments_left then gives (540 - 30) / 30 - 5 = 12, the term asked for.
  const std::int64_t plazo = fits ? deducted + (count + term) * interval : 0;
  // A negative PLAZO_DEDUC can bring the sum below 1 even when it fits.
  if (!fits || plazo < 1) {
    refuse(fmt::format("--term {} is too long for loan '{}': its MSP.Plazo would not be a number of days (1 to "
                       "2147483647) at {} days an installment",
                       term, loan, interval));
  }
  out.plazo = plazo;
  return out;
}

// An empty value writes NULL, which restores a Plazo that held no integer before the top-up.
void set_plazo(Database& db, const std::string& loan, const std::optional<std::int64_t>& plazo) {
  Stmt s = db.prepare(
      fmt::format("UPDATE MSP SET Plazo = {} WHERE N_PRESTAMO = ?2", db.parameter_as(1, store::Kind::integer)));
  if (plazo) {
    s.bind(1, *plazo);
  } else {
    s.bind_null(1);
  }
  s.bind(2, loan).run();
}

}  // namespace

// Records a payment made outside the runs, which lowers the balance. `reduce` chooses the kind of
// event, and with it whether the installment is recomputed.
Prepayment prepay(Database& db, const std::string& loan, host::Date date, double amount, Reduce reduce,
                  const std::string& reason, bool dry_run) {
  db.require_layout();
  store::Transaction tx(db);
  const LoanState l = loan_state(db, loan);
  const store::Money paid = refuse_balance_event(db, l, date, amount, {"prepaid", "the prepayment"});
  const std::string day = store::iso_date(date);
  // Paying exactly the balance is allowed and leaves 0; only more than that is refused.
  if (paid > l.balance) {
    refuse(fmt::format("loan '{}' is not prepaid {} on {}: it owes {}, and no more than that is paid", l.key,
                       paid.text(), day, l.balance.text()));
  }

  Prepayment p;
  p.event.loan = l.key;
  p.event.kind = reduce == Reduce::term ? store::kPayTermEvent : store::kPayInstallmentEvent;
  p.event.date = day;
  p.event.amount = paid.real();
  p.event.decimals = l.decimals;
  p.event.reason = reason;
  p.event = record_event(db, std::move(p.event));
  p.balance_after = (l.balance - paid).real();
  // A loan paid in full keeps its stored installment, since an annuity on a balance of 0 would
  // overwrite it with 0. For Reduce::term the installment stays as well, and both fields of the
  // result remain empty.
  if (reduce == Reduce::installment && p.balance_after > 0) {
    std::tie(p.installment_before, p.installment_after) = recompute_installment(db, l.key, l.decimals);
  }
  finish(tx, dry_run);
  return p;
}

// Adds to the balance, with or without a new term. Without one, Plazo stays and the installment
// alone takes up the change: 600 left over 6 installments at rate 0 is 100 each, and lending 300
// more makes it 150.
Prepayment lend(Database& db, const std::string& loan, host::Date date, double amount,
                std::optional<std::int64_t> term, const std::string& reason, bool dry_run) {
  db.require_layout();
  store::Transaction tx(db);
  const LoanState l = loan_state(db, loan);
  const store::Money lent = refuse_balance_event(db, l, date, amount, {"topped up", "the top-up"});
  std::optional<NewTerm> new_term;
  // Worked out before anything is written, so that the Plazo it remembers is the old one.
  if (term) new_term = new_term_of(db, l.key, *term);
  Prepayment p;
  p.event.loan = l.key;
  p.event.kind = store::kLendEvent;
  p.event.date = store::iso_date(date);
  p.event.amount = lent.real();
  p.event.decimals = l.decimals;
  p.event.reason = reason;
  if (new_term) {
    p.event.term = *term;
    p.event.prev_plazo = new_term->prev_plazo;
    // Has to come before recompute_installment, which spreads the new balance over the Plazo it
    // finds in MSP.
    set_plazo(db, l.key, new_term->plazo);
  }
  p.event = record_event(db, std::move(p.event));
  p.balance_after = (l.balance + lent).real();
  // Needs no test of the balance as prepay does: an accepted top-up always leaves it above 0.
  std::tie(p.installment_before, p.installment_after) = recompute_installment(db, l.key, l.decimals);
  finish(tx, dry_run);
  return p;
}

// Undoes an event together with what it changed in MSP. Events are taken off from the last one
// back, and only while no run, closed or open, of a period ending on or after the event's date
// stands on them.
LoanEvent remove_event(Database& db, std::int64_t id, bool dry_run) {
  db.require_layout();
  store::Transaction tx(db);
  Stmt s = db.prepare(fmt::format("SELECT {} FROM EVT WHERE ID = ?1", kEventColumns));
  s.bind(1, id);
  if (!s.step()) refuse(fmt::format("there is no event {}", id));
  const LoanEvent e = event_of(s);
  // A loan without a payroll type was never settled: no run stands on it.
  Stmt payroll = db.prepare(fmt::format("SELECT {} FROM MSP WHERE N_PRESTAMO = ?1", loan_payroll("MSP")));
  payroll.bind(1, e.loan);
  const bool typed = payroll.step() && !payroll.is_null(0);
  if (typed) {
    const std::string type = payroll.text(0);
    Stmt closed = db.prepare(fmt::format(
        "SELECT R.ID, rtrim(C.ID), C.F_Fin FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID "
        "WHERE {} AND {} AND C.F_Fin >= ?2 ORDER BY C.F_Fin DESC, R.ID DESC LIMIT 1",
        store::closed_run("R"), store::common_sql::of_payroll("C", 1)));
    closed.bind(1, type).bind(2, e.date);
    // The latest closed period is the one named, because reopening goes from the last period back
    // towards the event's.
    if (closed.step()) {
      refuse(fmt::format("event {} ({}) is not removed: run {} of period '{}', ending {}, is closed and stands on it; "
                         "reopen the periods down to the event's first (pgdta reopen --period '{}'), then remove it",
                         e.id, described(e), closed.integer(0), closed.text(1), closed.text(2), closed.text(1)));
    }
    refuse_if_open_run_settled(db, e.loan, type, e.date, fmt::format("event {} ({}) is not removed", e.id,
                                                                      described(e)));
  }
  // Stands outside the test for a payroll type, so it is made for loans without one too.
  refuse_remove_under_recompute(db, e);
  if (e.term) {
    Stmt later = db.prepare(fmt::format(
        "SELECT ID, F_EVT FROM EVT WHERE N_PRESTAMO = ?1 AND KIND = '{}' AND TERM IS NOT NULL AND ID <> ?2 "
        "AND (F_EVT > ?3 OR (F_EVT = ?3 AND ID > ?2)) ORDER BY F_EVT, ID LIMIT 1",
        store::kLendEvent));
    later.bind(1, e.loan).bind(2, e.id).bind(3, e.date);
    // Each top-up with a term remembers the Plazo it replaced, so they come off in reverse. If one
    // took Plazo from 360 to 540 and the next from 540 to 720, removing the first would write 360
    // while the second still stands. Within one day the higher ID is the later.
    if (later.step()) {
      refuse(fmt::format("event {} ({}) is not removed: event {}, a top-up on {}, set the loan's term after it; "
                         "remove that first (pgdta remove-event --id {})",
                         e.id, described(e), later.integer(0), later.text(1), later.integer(0)));
    }
    later.reset();
    // Done before the installment is recomputed below, which reads Plazo.
    set_plazo(db, e.loan, e.prev_plazo);
  }
  // Holds and rate changes are left out, as they do not move the balance. For the others, a later
  // event was accepted on the balance this one left: a prepayment, for instance, was checked
  // against that balance as its limit.
  if (e.kind == store::kWriteOffEvent || is_prepayment(e.kind) || e.kind == store::kLendEvent) {
    Stmt later = db.prepare(fmt::format(
        "SELECT ID, KIND, F_EVT FROM EVT WHERE N_PRESTAMO = ?1 AND KIND IN {} AND ID <> ?2 "
        "AND (F_EVT > ?3 OR (F_EVT = ?3 AND ID > ?2)) ORDER BY F_EVT DESC, ID DESC LIMIT 1",
        balance_kinds()));
    later.bind(1, e.loan).bind(2, e.id).bind(3, e.date);
    if (later.step()) {
      LoanEvent on;
      on.id = later.integer(0);
      on.kind = later.text(1);
      on.date = later.text(2);
      on.loan = e.loan;
      refuse(fmt::format("event {} ({}) is not removed: the {} (event {}) was recorded on the balance it left; "
                         "remove that first (pgdta remove-event --id {})",
                         e.id, described(e), described(on), on.id, on.id));
    }
  }
  // The row has to be gone before the installment is recomputed, or the balance would still count
  // it.
  db.prepare("DELETE FROM EVT WHERE ID = ?1").bind(1, id).run();
  // These are the kinds that recomputed the installment when they were recorded. A write-off or a
  // prepayment that shortens the term left MSP.CUOTA alone, so there is nothing to put right.
  if (e.kind == store::kPayInstallmentEvent || e.kind == store::kLendEvent) {
    std::vector<Problem> problems;
    const int decimals = money_decimals(db, problems);
    if (!problems.empty()) refuse(describe(problems).substr(2));
    recompute_installment(db, e.loan, decimals);
  }
  finish(tx, dry_run);
  return e;
}

// Lists a loan's events oldest first, those of one day in the order they were recorded.
std::vector<LoanEvent> loan_events(Database& db, const std::string& loan) {
  Stmt msp = db.prepare("SELECT 1 FROM MSP WHERE N_PRESTAMO = ?1");
  msp.bind(1, loan);
  // Tells an unknown loan from one without events, which gives an empty list.
  if (!msp.step()) refuse(fmt::format("there is no loan '{}' in MSP", loan));
  std::vector<Problem> problems;
  // Problems with the setting are not raised here: money_decimals still returns a usable number,
  // and that is enough to list events.
  const int decimals = money_decimals(db, problems);
  Stmt s = db.prepare(fmt::format("SELECT {} FROM EVT WHERE N_PRESTAMO = ?1 ORDER BY F_EVT, ID", kEventColumns));
  s.bind(1, loan);
  std::vector<LoanEvent> out;
  while (s.step()) {
    out.push_back(event_of(s));
    out.back().decimals = decimals;
  }
  return out;
}

// Sorts the loans a settle of the period passes over into two sets. A hold counts in its own
// period alone, while a write-off counts in the period whose end it falls on or before and in
// those ending later.
PassedOver passed_over_in(Database& db, const std::string& period, const std::string& end) {
  Stmt s = db.prepare(
      fmt::format("SELECT rtrim(N_PRESTAMO), KIND FROM EVT WHERE (KIND = '{}' AND CPR_ID = ?1) OR (KIND = '{}' AND "
                  "F_EVT <= ?2)",
                  store::kHoldEvent, store::kWriteOffEvent));
  s.bind(1, period).bind(2, end);
  PassedOver out;
  while (s.step()) (s.text(1) == store::kHoldEvent ? out.held : out.written_off).insert(s.text(0));
  return out;
}

// Looks only at loans with a RESULT row in this run, because the amount written off rests on what
// the run left them. Reopening would let that balance change under a recorded amount.
void refuse_reopen_under_write_off(Database& db, std::int64_t run, const std::string& period,
                                   const std::string& end) {
  Stmt s = db.prepare(fmt::format(
      "SELECT E.ID, rtrim(E.N_PRESTAMO), E.F_EVT FROM EVT E WHERE E.KIND = '{}' AND E.F_EVT > ?1 "
      "AND E.N_PRESTAMO IN (SELECT N_PRESTAMO FROM RESULT WHERE RUN_ID = ?2) ORDER BY E.F_EVT, E.ID LIMIT 1",
      store::kWriteOffEvent));
  s.bind(1, end).bind(2, run);
  if (!s.step()) return;
  refuse(fmt::format("run {} of period '{}' is not reopened: loan '{}' was written off on {} (event {}), and the "
                     "amount written off is the balance this run left; remove the write-off first (pgdta "
                     "remove-event --id {}), or leave period '{}' closed",
                     run, period, s.text(1), s.text(2), s.integer(0), s.integer(0), period));
}

void refuse_reopen_under_balance_event(Database& db, std::int64_t run, const std::string& period,
                                       const std::string& end) {
  Stmt s = db.prepare(fmt::format(
      "SELECT E.ID, rtrim(E.N_PRESTAMO), E.F_EVT, E.KIND FROM EVT E WHERE E.KIND IN ('{}', '{}', '{}') "
      "AND E.F_EVT > ?1 AND E.N_PRESTAMO IN (SELECT N_PRESTAMO FROM RESULT WHERE RUN_ID = ?2) "
      "ORDER BY E.F_EVT, E.ID LIMIT 1",
      store::kPayTermEvent, store::kPayInstallmentEvent, store::kLendEvent));
  // The same test as for write-offs, over prepayments and top-ups: events dated after the period's
  // end, on loans this run settled. The earliest is named.
  s.bind(1, end).bind(2, run);
  if (!s.step()) return;
  const bool lent = s.text(3) == store::kLendEvent;
  refuse(fmt::format("run {} of period '{}' is not reopened: loan '{}' was {} on {} (event {}), on the balance this "
                     "run left; remove the {} first (pgdta remove-event --id {}), or leave period '{}' closed",
                     run, period, s.text(1), lent ? "topped up" : "prepaid", s.text(2), s.integer(0),
                     lent ? "top-up" : "prepayment", s.integer(0), period));
}

// Wider than the two checks above: it takes loans of the payroll type whether or not this run
// settled them. refuse_if_date_unsettled accepted their events on the condition that the earlier
// periods of the type were closed, and reopening this one would break that.
void refuse_reopen_before_balance_event(Database& db, std::int64_t run, const std::string& period,
                                        const std::string& end) {
  const std::string payroll = period_payroll(db, period);
  Stmt s = db.prepare(fmt::format(
      "SELECT E.ID, rtrim(E.N_PRESTAMO), E.F_EVT, E.KIND FROM EVT E JOIN MSP ON MSP.N_PRESTAMO = E.N_PRESTAMO "
      "WHERE E.KIND IN ('{}', '{}', '{}', '{}') AND E.F_EVT > ?1 AND {} = ?2 ORDER BY E.F_EVT, E.ID LIMIT 1",
      store::kWriteOffEvent, store::kPayTermEvent, store::kPayInstallmentEvent, store::kLendEvent,
      loan_payroll("MSP")));
  s.bind(1, end).bind(2, payroll);
  if (!s.step()) return;
  // Filled in just far enough for described() to name the event.
  LoanEvent e;
  e.id = s.integer(0);
  e.loan = s.text(1);
  e.date = s.text(2);
  e.kind = s.text(3);
  refuse(fmt::format("run {} of period '{}' is not reopened: the {} (event {}) was recorded on the periods of its "
                     "payroll type before its date being closed, this one among them; remove the event first (pgdta "
                     "remove-event --id {}), or leave period '{}' closed",
                     run, period, described(e), e.id, e.id, period));
}

// The first day the loan counts as written off, or nothing when there is no write-off or its date
// cannot be read.
std::optional<host::Date> written_off_on(Database& db, const std::string& loan) {
  Stmt s = db.prepare(
      fmt::format("SELECT min(F_EVT) FROM EVT WHERE N_PRESTAMO = ?1 AND KIND = '{}'", store::kWriteOffEvent));
  s.bind(1, loan);
  // min() over no rows still yields one row, holding NULL, so it is the type test that finds a
  // loan without a write-off.
  if (!s.step() || s.type(0) != store::Type::text) return std::nullopt;
  const auto day = store::parse_iso_date(s.text(0));
  if (!day || *day == 0) return std::nullopt;
  return day;
}

}  // namespace app
