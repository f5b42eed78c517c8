/*
 * Settles one period in a single transaction: it clears what the period already held for the
 * selection, loads and checks the loans, opens a run, then takes the loans one by one. A call of
 * the module works on the thread's instances and the host's globals, filled just before it and
 * read back just after, while the store records what the call did. Each loan then waits in a group
 * until its claims are shared out under its employee's limit, and is booked as postings, a
 * shortfall and a RESULT row. A throw on the way skips the commit.
 */
#include "run/settle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/message.hpp"
#include "base/user_name.hpp"
#include "checks/integrity.hpp"
#include "checks/load.hpp"
#include "host/data_module.hpp"
#include "host/text.hpp"
#include "ledger/events.hpp"
#include "ledger/payroll.hpp"
#include "ledger/period_order.hpp"
#include "ledger/postings.hpp"
#include "ledger/rate_change.hpp"
#include "ledger/short_pay.hpp"
#include "run/progress.hpp"
#include "run/request_cache_setting.hpp"
#include "store/common_sql.hpp"
#include "store/dates.hpp"
#include "store/run_state.hpp"
#include "store/run_store.hpp"

namespace app {
namespace {

using store::Database;
using store::Money;
using store::RunStore;
using store::Stmt;
using store::Transaction;

// The stop of the program, as this host takes it: the message goes to
// standard error, nothing more is written, and once the call returns the run
// is rolled back.
struct StopState {
  bool stopped = false;
  RunStore* store = nullptr;
};
// One object for the whole process, because the stop handler is a plain function that is handed
// only the message; HostSession points it at the store in use and clears it afterwards.
StopState stop_state;

// The module's call returns to settle even after a stop, so the flag set here is how settle learns
// of it. The store is halted before the message is printed.
void on_stop(std::string_view message) {
  stop_state.stopped = true;
  if (stop_state.store != nullptr) stop_state.store->halt();
  say("{}\n", message);
}

// The host's store, stop handler and globals are the process's, whatever
// thread calls the module: one settle at a time calls it (a server projects
// loans on many threads, and settles on one of them).
std::mutex& module_calls() {
  static std::mutex calls;
  return calls;
}

// Ties the store and the stop handler to the host for one scope, so that a throw out of the loan
// loop unhooks them too. It is made and destroyed with module_calls() held, and the store must
// outlive it, since the host gets a bare pointer.
class HostSession {
 public:
  explicit HostSession(RunStore& store) {
    stop_state = {false, &store};
    host::set_store(&store);
    host::set_stop_handler(on_stop);
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ~HostSession() {
    // The file is closed while the store and the handler are still set.
    host::this_thread().MNDC_file.close();
    host::set_stop_handler(nullptr);
    host::set_store(nullptr);
    stop_state = {};
  }
};

// The highest SEQ of run `run` in `table` (TAB_N or RRU), 0 when it has none.
std::int64_t last_seq(Database& db, const char* table, std::int64_t run) {
  Stmt last = db.prepare(store::common_sql::last_seq(table));
  last.bind(1, run);
  return last.step() ? last.integer(0) : 0;
}

// Opens the run the loans are settled into: the period's unclosed run of
// this class for a batch, else a new one. Returns the SEQ of its last entry
// and trace line.
std::pair<std::int64_t, std::int64_t> open_run(Database& db, const SettleOptions& options, RunReport& report) {
  if (report.batch) {
    db.prepare(store::common_sql::restamp_run(db.now_text())).bind(1, report.run).bind(2, user_name()).run();
    // New rows are numbered after those the run already has: with 40 as its highest SEQ in TAB_N,
    // the posting writer is told to go on from 40. A new run starts from 0 in both tables.
    return {last_seq(db, "TAB_N", report.run), last_seq(db, "RRU", report.run)};
  }
  Stmt insert_run = db.prepare(store::common_sql::kInsertRun);
  insert_run.bind(1, options.period).bind(2, options.type).bind(4, report.decimals).bind(5, user_name());
  // A date of 0 means there is none, and is stored as null rather than turned into a day.
  if (report.date != 0) {
    insert_run.bind(3, store::iso_date(report.date));
  } else {
    insert_run.bind_null(3);
  }
  if (!insert_run.step()) throw store::Error(store::Error::Kind::other, "the new run got no ID");
  report.run = insert_run.integer(0);
  insert_run.reset();
  return {0, 0};
}

}  // namespace

RunReport settle(Database& db, const Module& module, const SettleOptions& options) {
  db.require_layout();
  // Opened ahead of the checks, so that they, the clearing of the period and the new rows all
  // belong to one transaction.
  Transaction tx(db);
  db.without_query_compilation();
  if (options.integrity_check) require_settle_tables_intact(db);

  RunReport report;
  report.period = options.period;
  report.type = options.type;
  report.dry_run = options.dry_run;
  const std::string last_day = period_end(db, options.period);
  require_settle_order(db, options.period, options.selection);
  const bool recompute_run = store::is_recompute_run(options.type);
  if (!recompute_run) refuse_unrecomputed_rate_change(db, options.period, options.selection);
  // The period is cleared before the scope is loaded, so the loans are read without the results
  // about to be replaced. Problems found further down undo the clearing as well, since nothing is
  // committed yet.
  Replaced replaced = clear_period(db, options.period, options.selection,
                                   {options.type, options.date ? store::iso_date(*options.date) : last_day});
  report.batch = replaced.batch;
  // Only a batch goes on in the run that was found; otherwise that run is merely reported as
  // replaced, and open_run inserts another.
  if (replaced.batch) {
    report.run = *replaced.run;
  } else {
    report.replaced = replaced.run;
  }
  report.kept = std::move(replaced.kept);

  Scope scope = load_scope(db, options.period, options.selection);
  if (!scope.problems.empty()) {
    throw Failure(Exit::bad_input, fmt::format("bad input, nothing was settled ({} problem{}):\n{}",
                                               scope.problems.size(), scope.problems.size() == 1 ? "" : "s",
                                               describe(scope.problems)));
  }
  const Limits limits = period_limits(db, options.period, scope.payroll, options.selection, options.limits,
                                      scope.decimals, recompute_run);
  report.limited = limits.size();
  for (const auto& [employee, limit] : limits) {
    // When an employee has both limits, the one from --limit is applied, and the report names the
    // pair.
    if (limit.given && limit.table) {
      report.limits_over_table.push_back(fmt::format("employee '{}': --limit {} over DEDUCTIBLE's {}", employee,
                                                     limit.amount.text(), limit.table->text()));
    }
  }
  const PassedOver passed_over = passed_over_in(db, options.period, last_day);
  const auto changed_rates = rates_in_force(db, last_day);
  // The date and the decimals must be in the report before open_run, which copies them into the
  // new run's row.
  report.date = options.date.value_or(scope.cpr.F_Fin);
  report.decimals = scope.decimals;
  report.never_deducted = std::move(scope.never_deducted);
  const auto [seq_before, lines_before] = open_run(db, options, report);
  report.payroll = scope.payroll;
  report.payroll_loans = report.run_loans = static_cast<std::int64_t>(scope.loans);
  // A partial selection can join loans the run already has. They are counted before this call
  // writes any RESULT row, so none counts twice: 3 loans in scope and 40 in the run make run_loans
  // 43.
  if (!options.selection.loans.empty() || !options.selection.employees.empty()) {
    const Coverage coverage = run_coverage(db, scope.payroll, report.run);
    report.payroll_loans = coverage.payroll_loans;
    report.run_loans += coverage.in_run;
  }

  // Values are appended by position, so this list and the chain of calls in keep must change
  // together.
  const std::unique_ptr<store::RowWriter> results =
      db.writer("RESULT", {"RUN_ID", "N_PRESTAMO", "CUOTA", "TASA", "REWRITTEN", "NUMERO", "DUE", "INTERES", "CAPITAL",
                           "PREV_CUOTA", "PREV_TASA", "BALANCE"});
  PostingWriter postings(db, report.run, scope.decimals, seq_before);
  ShortfallWriter shortfalls(db, report.run);
  ArrearsReader arrears(db, scope.decimals);

  const std::unique_ptr<RunStore> run_store = db.run_store();
  RunStore& store = *run_store;
  store.set_decimals(scope.decimals);
  store.set_overrides(options.settings);
  store.keep_request_rows_up_to(request_cache_bytes(db, options.settings));
  store.begin_run(report.run, lines_before);
  // Locals are destroyed in reverse order, so the session below unhooks the host before this lock
  // is released, and the store above outlives both.
  const std::lock_guard<std::mutex> one_at_a_time(module_calls());
  const HostSession session(store);

  host::Globals& glo = host::globals();
  glo.STRING = options.type;
  glo.F_ID = report.date;

  host::ThreadInstances& t = host::this_thread();
  t.CPR = scope.cpr;
  t.TNM = scope.tnm;
  if (options.keep_loans) report.loans.reserve(scope.loans);
  if (options.on_start) options.on_start(report);
  Progress progress(scope.loans, options.progress);
  LoanStream loans(db, scope, options.selection);
  std::size_t settled = 0;
  // Finishes one loan. The result may be moved into the report here, so on_loan sees it first and
  // nothing may read it afterwards.
  const auto keep = [&](LoanResult& r, const Loan& loan) {
    results->integer(report.run)
        .text(r.loan)
        .real(r.installment)
        .real(r.rate)
        .integer(r.rewritten ? 1 : 0);
    if (r.paid) {
      results->integer(*r.paid);
    } else {
      results->null();
    }
    if (r.due) {
      results->integer(*r.due ? 1 : 0);
    } else {
      results->null();
    }
    // The PREV_ columns come from the loan as it was loaded. The thread's MSP would not do: the
    // module may have changed it, and by now it may hold a later loan of the group.
    results->real(r.interest).real(r.capital).real(loan.msp.CUOTA).real(loan.msp.TASA).real(r.balance).end_row();
    if (options.on_loan) options.on_loan(r);
    if (options.keep_loans) report.loans.push_back(std::move(r));
    progress.tick(++settled);
  };
  // A loan settled, waiting to be booked: the loans of an employee with a
  // limit are booked together, once the last of them is settled, as the
  // limit is shared out in the order they started.
  struct Pending {
    Loan loan;
    LoanResult result;
    store::CallRecord call;
    host::MSP after;
    std::optional<DueParts> due;  // none when the module was not called
    Claims claims;
  };
  // Holds loans of one employee at a time.
  std::vector<Pending> group;
  const Money none = Money::zero(scope.decimals);
  const auto book = [&] {
    if (group.empty()) return;
    const auto limit = limits.find(host::rtrim(group.front().loan.msp.EMPLEADO.view()));
    // Sorts positions, not loans: with start dates March, January, February, order becomes 1, 2,
    // 0. The sort is stable, so loans that start on the same day keep the order they were settled
    // in.
    std::vector<std::size_t> order(group.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return group[a].loan.msp.F_INICIO < group[b].loan.msp.F_INICIO;
    });
    std::vector<Claims> claims;
    for (const std::size_t i : order) claims.push_back(group[i].claims);
    const std::vector<Deducted> shared =
        share_out(limit != limits.end() ? std::optional<Money>(limit->second.amount) : std::nullopt, claims);
    // Turns the sorted shares back to group positions: with order 1, 2, 0, shared[0] belongs to
    // group[1], shared[1] to group[2] and shared[2] to group[0].
    std::vector<const Deducted*> deducted(group.size());
    for (std::size_t k = 0; k < order.size(); ++k) deducted[order[k]] = &shared[k];
    // Booking follows the order of settling, not that of the start dates. RunResults::each reads
    // the postings by SEQ alongside the results and throws when the two orders differ.
    for (std::size_t i = 0; i < group.size(); ++i) {
      Pending& p = group[i];
      const Deducted& d = *deducted[i];
      // A loan the module was not called for has nothing to post.
      if (p.due) {
        postings.write(p.loan.key, p.call, *p.loan.cmp, *p.due, d.arrears, {d.interest, d.capital});
        p.result.interest = d.interest.real();
        p.result.capital = d.capital.real();
        p.result.arrears = d.arrears.real();
      }
      if (worth_a_shortfall_row(p.claims, d)) {
        shortfalls.write(p.loan.key, p.claims, d);
        // Keeps what was claimed, then what is still missing: a capital claim of 70 with 50
        // deducted leaves 20.
        p.result.shortfall = LoanResult::Shortfall{p.claims.arrears.real(),
                                                   p.claims.interest.real(),
                                                   p.claims.capital.real(),
                                                   (p.claims.arrears - d.arrears).real(),
                                                   (p.claims.interest - d.interest).real(),
                                                   (p.claims.capital - d.capital).real()};
      }
      keep(p.result, p.loan);
    }
    group.clear();
  };
  while (const Loan* next = loans.next()) {
    store::stop_if_interrupted();
    const Loan& loan = *next;
    // Booked and waiting loans together may not pass the number checked: with 3 in scope, 1
    // settled and 2 in the group, a fourth loan is refused. The count after the loop catches the
    // opposite case, loans that went missing.
    if (loan.cmp == nullptr || settled + group.size() == scope.loans) {
      throw Failure(Exit::failure, fmt::format("loan '{}' was not among the loans checked before the first call; "
                                               "nothing of the run was kept",
                                               loan.key));
    }
    // A change of employee closes the group, which relies on the stream giving an employee's loans
    // one after another.
    if (!group.empty() && host::rtrim(group.front().loan.msp.EMPLEADO.view()) != host::rtrim(loan.msp.EMPLEADO.view())) {
      book();
    }
    // The loan is copied, as it may wait in the group while the stream moves on. Claims start at
    // zero and stay so for a loan that is not put through the module.
    Pending pending{loan, {}, {}, {}, std::nullopt, {none, none, none}};
    LoanResult& r = pending.result;
    r.employee = loan.msp.EMPLEADO.str();
    r.loan = loan.key;
    const bool written_off = passed_over.written_off.contains(loan.key);
    const bool held = passed_over.held.contains(loan.key);
    if (loan.msp.F_INICIO > scope.cpr.F_Fin || written_off || held) {
      // A period before the loan's start is none of its, and a held or
      // written-off loan is deducted nothing: nothing is asked of the module,
      // so nothing is posted or rewritten.
      r.started = !(loan.msp.F_INICIO > scope.cpr.F_Fin);
      r.written_off = written_off;
      r.held = held;
      r.due = false;
      r.installment = loan.msp.CUOTA;
      r.rate = loan.msp.TASA;
      r.balance = loan.balance;
      if (recompute_run) r.paid = 0;
    } else {
      // Each call gets new copies, so nothing the module did to the previous loan's instances
      // carries over.
      t.MSP = loan.msp;
      t.CMP = *loan.cmp;
      if (const auto changed = changed_rates.find(loan.key); changed != changed_rates.end()) {
        // Only the module's copy takes the changed rate; the shared CMP row that loan.cmp points
        // to keeps its own.
        t.CMP.TASA = changed->second;
      }
      // Reset so that a call which leaves NUMERO alone is read back as 0, not as the previous
      // loan's number.
      glo.NUMERO = 0;
      store.begin_call(loan.key, loan.balance);

      module.call();
      t.MNDC_file.close();

      // Both a stop and a database error are found by asking after the call, since neither reaches
      // this point as an exception. They must be ruled out before the call's record is used.
      if (stop_state.stopped) {
        throw Failure(Exit::stopped, fmt::format("the currency request for loan '{}' was refused; the run was "
                                                 "stopped and nothing of it was kept",
                                                 loan.key));
      }
      if (store.failure()) {
        if (is_damage(*store.failure())) {
          throw Failure(Exit::damaged, damaged_message(db.name(), {fmt::format("while settling loan '{}': {}",
                                                                               loan.key, store.failure()->what())}));
        }
        throw Failure(Exit::failure, fmt::format("database failure while settling loan '{}': {}; nothing of the "
                                                 "run was kept",
                                                 loan.key, store.failure()->what()));
      }

      const store::CallRecord& call = store.call();
      r.rewritten = call.rewritten;
      // The module's MSP counts only if the call rewrote the loan; otherwise the installment and
      // rate stay as loaded.
      r.installment = call.rewritten ? t.MSP.CUOTA : loan.msp.CUOTA;
      r.rate = call.rewritten ? t.MSP.TASA : loan.msp.TASA;
      r.entries = call.appended;
      r.balance = loan.balance;
      if (recompute_run) r.paid = glo.NUMERO;
      if (call.rewritten || call.asked_balance || call.asked_currency) {
        r.due = true;
      } else {
        // Only past the payment-date control does a call look at the balance
        // or the currency table; a loan computed at the parameter rate of 0
        // or less looks at neither, so there it stays unknown whether it was
        // due.
        const bool recompute = !(loan.msp.CUOTA > 0 && std::isfinite(loan.msp.CUOTA)) || recompute_run;
        // Uses the rate the module saw, changes included. With CUOTA 0, a TIPO_TASA other than
        // MONEDA and a rate of 0, due stays unset; with CUOTA 150 in an ordinary run nothing is
        // recomputed, so due becomes false. The negated comparison also takes in a NaN rate.
        const bool no_rate = recompute && !host::is(loan.cmp->TIPO_TASA, "MONEDA") && !(t.CMP.TASA > 0);
        if (!no_rate) r.due = false;
      }
      pending.call = call;
      pending.after = t.MSP;
      pending.due = postings.due(loan.key, call, *loan.cmp, t.MSP);
      // Arrears are recovered when an installment falls due: a period the
      // module posts nothing in moves no deduction date.
      const Money owed = !call.entries.empty() && !recompute_run ? arrears.owed(loan.key) : none;
      pending.claims = {owed, pending.due->booked.interest, pending.due->booked.capital};
    }
    group.push_back(std::move(pending));
    // Without a limit there is nothing to share, so the loan is booked at once and the group stays
    // at one.
    if (!limits.contains(host::rtrim(loan.msp.EMPLEADO.view()))) book();
  }
  // The loop books a limited employee only when the next one turns up, so the last group is still
  // waiting here.
  book();
  if (settled != scope.loans) {
    throw Failure(Exit::failure, fmt::format("{} of the {} loans checked were not there to settle; nothing of the "
                                             "run was kept",
                                             scope.loans - settled, scope.loans));
  }
  // The writers are finished before the commit is prepared, and the report is delivered after
  // that, in a dry run too.
  store.finish();
  postings.finish();
  shortfalls.finish();
  results->finish();
  if (!options.dry_run) db.ready_to_commit();
  if (options.deliver) options.deliver(report);
  if (options.dry_run) {
    tx.rollback();
  } else {
    tx.commit();
  }
  return report;
}

}  // namespace app
