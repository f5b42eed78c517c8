#pragma once
// What happens to a loan between payrolls, kept as its events (EVT):
//
// - a hold of one period of the loan's payroll type: settle does not call
//   the module for the loan there, nothing is posted and its last deduction
//   does not move. The installments are counted by the closed runs that
//   booked capital (postings.hpp), so the held one is deducted one period
//   after the others, as the term's last;
// - a write-off of the balance left on a date: the amount (booked) is taken
//   off the balance (store/balance.hpp), and from that date on settle no
//   longer calls the module for the loan;
// - a prepayment of capital on a date, outside the payroll: the amount
//   (booked) is taken off the balance from that date on. Reducing the term,
//   the stored installment stays and the loan ends sooner, its last
//   installment cut to the balance; reducing the installment, MSP.CUOTA is
//   recomputed on the balance left over the installments left (annuity.hpp)
//   and the loan ends when it would have;
// - a top-up lent on a date: the amount (booked) is added to the balance
//   from that date on, and MSP.CUOTA recomputed on it over the installments
//   left, or over a new term: then MSP.Plazo is set so that the installments
//   left are that term's, and the Plazo it replaced is kept with the event.
//
// An event stands on the closed runs before it and is stood on by those
// after it: it is refused inside a closed period, and removed only while no
// run of the loan's payroll type after it is closed. A period's open run
// that settled the loan stands on its balance: an event that would change
// what that run should have done is refused until the run is discarded.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/runtime.hpp"
#include "store/database.hpp"

namespace app {

struct LoanEvent {
  std::int64_t id = 0;
  std::string loan;
  std::string kind;    // store/event_kind.hpp
  std::string date;    // ISO: a hold's is its period's end
  std::string period;  // a hold's period (CPR.ID); '' for none
  std::optional<double> amount;  // a write-off's or a prepayment's, booked
  int decimals = 2;              // of the amount
  std::optional<std::int64_t> term;        // a top-up's new term, in installments
  std::optional<std::int64_t> prev_plazo;  // the MSP.Plazo that term replaced
  std::string reason;
  std::string recorded_at;
  std::string recorded_by;
};

// Records that nothing is deducted from `loan` in `period`. Refused (bad
// input, nothing written) for a loan or period that does not exist, a
// period of another payroll type than the loan's, a period that is closed,
// skipped or passed over, one that ends before the loan starts, a loan paid
// off or written off, a hold there already, and a period whose open run
// settled the loan. With `dry_run` everything is checked, and nothing kept.
LoanEvent hold_period(store::Database& db, const std::string& loan, const std::string& period,
                      const std::string& reason, bool dry_run);

// Writes off the balance `loan` has left on `date`. Refused (bad input,
// nothing written) for a loan that does not exist, is paid off or written
// off already; a date inside a closed period of the loan's payroll type; a
// period of that type ending before the date that is not closed yet (the
// balance left on the date is not known until it is); and an open run of a
// period ending on or after the date that settled the loan.
LoanEvent write_off(store::Database& db, const std::string& loan, host::Date date, const std::string& reason,
                    bool dry_run);

// How a prepayment reduces what is left: the term or the installment.
enum class Reduce { term, installment };

struct Prepayment {
  LoanEvent event;
  std::optional<double> installment_before;  // MSP.CUOTA, when recomputed
  std::optional<double> installment_after;
  double balance_after = 0;  // booked
};

// Records a prepayment of `amount` (to the booked decimals, above 0, no more
// than the balance) on `date`. Refused as a write-off is (write_off), and for
// an amount that is not one. The whole balance pays the loan off. With
// `dry_run` everything is checked, and nothing kept.
Prepayment prepay(store::Database& db, const std::string& loan, host::Date date, double amount, Reduce reduce,
                  const std::string& reason, bool dry_run);

// Records a top-up of `amount` (to the booked decimals, above 0) lent on
// `date`. Refused as a prepayment is, but for the balance it may not pass.
// With `term`, the installments from `date` on are that many (above 0): the
// installment is the annuity of the new balance over them; refused for a
// loan without an installment interval (MSP.Amortizacion) and for a term
// whose MSP.Plazo would not be a number of days.
Prepayment lend(store::Database& db, const std::string& loan, host::Date date, double amount,
                std::optional<std::int64_t> term, const std::string& reason, bool dry_run);

// Writes `e` into EVT, recorded now by the user running the command; the
// event as written, with its ID and time.
LoanEvent record_event(store::Database& db, LoanEvent e);

// Removes event `id`. Refused (bad input) for an event that does not exist,
// while a run of the loan's payroll type of a period ending on or after its
// date is closed (named), or an open one of such a period settled the loan.
// Removing a prepayment that reduced the installment, or a top-up,
// recomputes MSP.CUOTA on the balance without it, as recording it did; a
// top-up's new term puts MSP.Plazo back, refused while a later top-up of
// the loan set a term of its own. An event that moved the balance is not
// removed while a later one of the loan stands on the balance it left.
LoanEvent remove_event(store::Database& db, std::int64_t id, bool dry_run);

// The events of `loan` in the order of their dates, then as recorded; bad
// input when there is no such loan. Inside the caller's transaction.
std::vector<LoanEvent> loan_events(store::Database& db, const std::string& loan);

// The loans settle passes over in a period ending on `end` (ISO): those held
// in `period`, and those written off on or before `end`; keys without their
// trailing blanks. Inside the caller's transaction.
struct PassedOver {
  std::set<std::string, std::less<>> held;
  std::set<std::string, std::less<>> written_off;
};
PassedOver passed_over_in(store::Database& db, const std::string& period, const std::string& end);

// Refuses (bad input) to reopen run `run` of `period`, ending `end` (ISO),
// when a loan it settled was written off after it: the amount written off is
// the balance the run left.
void refuse_reopen_under_write_off(store::Database& db, std::int64_t run, const std::string& period,
                                   const std::string& end);

// The same for a prepayment or a top-up after it: each was checked against,
// and moves, the balance that run left.
void refuse_reopen_under_balance_event(store::Database& db, std::int64_t run, const std::string& period,
                                       const std::string& end);

// The same for any loan of the period's payroll type, whether the run
// settled it or not (a skip, a run of some employees): a write-off, a
// prepayment or a top-up dated after the period was recorded on its being
// closed, as every period before the event's date must be.
void refuse_reopen_before_balance_event(store::Database& db, std::int64_t run, const std::string& period,
                                        const std::string& end);

// The date `loan` was written off on, if it was. Inside the caller's
// transaction.
std::optional<host::Date> written_off_on(store::Database& db, const std::string& loan);

}  // namespace app
