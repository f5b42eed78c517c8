/*
 * Decides whether a period's latest run may be closed, and closes it. Both entry points check the
 * period's date, read the run once and pass it to the same chain of refusals, so what
 * close_refusal predicts is what close_latest_run enforces. That chain goes from the run's own
 * state to the order of periods and last to a loan-by-loan comparison of balances. Closing then
 * issues its updates in a fixed order, inside a transaction the caller must already hold.
 */
#include "ledger/period_close.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/key_list.hpp"
#include "base/user_name.hpp"
#include "ledger/decimals.hpp"
#include "store/balance.hpp"
#include "store/common_sql.hpp"
#include "store/money.hpp"
#include "store/run_state.hpp"

namespace app {
namespace {

using store::Money;
using store::Stmt;

struct LatestRun {
  std::int64_t id = 0;
  bool closed = false;
  bool skipped = false;
  std::string type;
  std::optional<std::int64_t> decimals;
};

// Empty when the period has no run at all, which refusal_for turns into a refusal of its own. A
// NULL in the decimals column stays an empty optional, so that stale_balances can tell it from 0.
std::optional<LatestRun> latest_run(store::Database& db, const std::string& period) {
  Stmt run = db.prepare(store::common_sql::run_to_close());
  run.bind(1, period);
  if (!run.step()) return std::nullopt;
  LatestRun r{run.integer(0), run.integer(1) != 0, run.integer(2) != 0, run.is_null(3) ? "" : run.text(3), {}};
  if (!run.is_null(4)) r.decimals = run.integer(4);
  return r;
}

// The loans of the run whose balance is no longer the one the run started
// from, compared in minor units of the decimals the run booked with.
std::optional<Refusal> stale_balances(store::Database& db, const std::string& period, const LatestRun& run) {
  int d = 0;
  // The run's own decimals win over the current setting, because its balances were booked with
  // them; money_decimals is asked only when the run recorded none. The range is checked on the
  // 64-bit value, before the cast to int could change it.
  if (run.decimals) {
    if (*run.decimals < 0 || *run.decimals > store::kMaxDecimals) {
      return Refusal{fmt::format("RUN {}: DECIMALS = {} is not a number of decimals for money (a whole number from 0 "
                                 "to {})",
                                 run.id, *run.decimals, store::kMaxDecimals)};
    }
    d = static_cast<int>(*run.decimals);
  } else {
    std::vector<Problem> problems;
    d = money_decimals(db, problems);
    if (!problems.empty()) return Refusal{describe(problems).substr(2)};
  }
  Stmt loans = db.prepare(store::common_sql::settled_and_current_balances(db.balance_of_msp(2)));
  loans.bind(1, run.id).bind(2, d);
  std::vector<std::string> stale;
  std::string first;
  while (loans.step()) {
    // Whole minor units are compared instead of doubles, so that noise in a stored real doesn't
    // count as a change: with d = 2, a balance of 1250.50 is 125050 on both sides.
    const std::int64_t then = Money::booked(loans.real(1), d).minor_units();
    const std::int64_t now = Money::booked(loans.real(2), d).minor_units();
    if (then == now) continue;
    // Only the first stale loan is shown with both its amounts; the others appear by key alone.
    if (stale.empty()) {
      first = fmt::format(" (loan '{}' was settled on {}, its balance is {} now)", loans.text(0),
                          Money::of_minor_units(then, d).text(), Money::of_minor_units(now, d).text());
    }
    stale.push_back(loans.text(0));
  }
  if (stale.empty()) return std::nullopt;
  return Refusal{fmt::format("run {0} of period '{1}' is not closed: it was settled on balances that are no longer "
                             "true, those of loan{2} {3}{4}; settle period '{1}' again (pgdta settle --period '{1}'), "
                             "then close it",
                             run.id, period, stale.size() == 1 ? "" : "s", key_list(stale, 5), first)};
}

// The order of the tests matters: a missing run must be caught before it is dereferenced, and a
// run flagged both skipped and closed is reported as skipped, with the advice that fits. The
// balances come last, as they take a query over the run's loans.
std::optional<Refusal> refusal_for(store::Database& db, const std::string& period, const std::optional<LatestRun>& run) {
  const std::string p = period;
  if (!run) return Refusal{fmt::format("period '{}' has no run to close", p)};
  if (run->skipped) {
    return Refusal{fmt::format("period '{0}' is skipped (run {1}): nothing is deducted in it, so there is nothing "
                               "to close; pgdta reopen --period '{0}' undoes the skip",
                               p, run->id)};
  }
  if (run->closed) return Refusal{fmt::format("run {} of period '{}' is already closed", run->id, p)};
  if (store::is_recompute_run(run->type)) {
    return Refusal{fmt::format("run {} of period '{}' is of type '{}': it computes installments anew and posts "
                               "nothing, so there is nothing to close; settle the period with an ordinary run to "
                               "close it",
                               run->id, p, run->type)};
  }
  if (auto r = close_order_refusal(db, period, "closed")) return r;
  return stale_balances(db, period, *run);
}

}  // namespace

std::optional<Refusal> close_refusal(store::Database& db, const std::string& period) {
  // Called only for what it throws: a missing period or an unusable F_Fin is raised as bad input
  // here, not returned as a Refusal.
  period_end(db, period);
  return refusal_for(db, period, latest_run(db, period));
}

CloseReport close_latest_run(store::Database& db, const std::string& period) {
  CloseReport report;

  report.last_day = period_end(db, period);
  const std::optional<LatestRun> run = latest_run(db, period);
  // Every reason to refuse is raised before the first write. Past this line `run` is known to hold
  // a value, since refusal_for refuses an empty one.
  if (auto r = refusal_for(db, period, run)) throw Failure(Exit::bad_input, r->message);
  report.run = run->id;
  // Asked while the run is still open, because the list is of the periods that closing it would
  // leave behind.
  report.passed_over = passed_over_by_closing(db, period);

  db.prepare(store::common_sql::close_run(db.now_text())).bind(1, report.run).bind(2, user_name()).run();
  // From here the run's capital counts in the balances, which are the figures stale_balances
  // compares, so that check must already be over.
  db.prepare(store::move_closed_capital("+")).bind(1, report.run).run();
  // Kept for reopening the run.
  db.prepare(store::common_sql::kKeepLastDeductions).bind(1, report.run).run();
  // Overwrites the loans' last deduction dates, so it has to follow the statement that saves the
  // earlier ones; swapped, a reopen would restore the new date.
  report.loans = db.prepare(store::common_sql::kDeductedOn).bind(1, report.last_day).bind(2, report.run).run();
  return report;
}

// Expects at least one period: any size other than 1, zero included, selects the plural wording.
std::string passed_over_note(const std::string& period, const std::vector<std::string>& passed_over) {
  return fmt::format("period{} {} of this payroll type, which end{} before period '{}', can never be settled now "
                     "(nothing was deducted in {}); to settle {}, reopen period '{}' first",
                     passed_over.size() == 1 ? "" : "s", key_list(passed_over), passed_over.size() == 1 ? "s" : "",
                     period, passed_over.size() == 1 ? "it" : "them",
                     passed_over.size() == 1 ? "it" : "them", period);
}

}  // namespace app
