/*
 * Settles one period: the selected loans pass one by one through the module, and their postings
 * and results are stored under a new run. settle does it all in one transaction, from removing the
 * period's earlier open runs with clear_period to the final commit, so a throw on the way keeps
 * nothing. The module gets its input through the host's globals and this thread's instances, not
 * as arguments, and what it did is read from the store after each call. stop_state is shared by
 * the whole process, so settlements must not overlap.
 */
#include "settle.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <string_view>

#include "escape.hpp"
#include "exit_status.hpp"
#include "host/data_module.hpp"
#include "store/dates.hpp"
#include "store/run_store.hpp"
#include "host/text.hpp"
#include "integrity.hpp"
#include "period_order.hpp"
#include "postings.hpp"
#include "progress.hpp"
#include "request_cache_setting.hpp"
#include "undo_write_back.hpp"

namespace app {
namespace {

using store::Database;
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
StopState stop_state;

void on_stop(std::string_view message) {
  stop_state.stopped = true;
  if (stop_state.store != nullptr) stop_state.store->halt();
  const std::string shown = escaped(message);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(shown.size()), shown.data());
  std::fflush(stderr);
}

// The destructor unhooks the store on every way out of settle, throws included. settle declares
// the session after run_store, so it is destroyed first and the host is not left pointing at a
// destroyed store. A copy's destructor would unhook a store still in use, hence no copying.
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
    // If the module throws, the close after its call in settle is skipped, so the file is closed
    // here, while the store is still set.
    host::this_thread().MNDC_file.close();
    host::set_stop_handler(nullptr);
    host::set_store(nullptr);
    stop_state = {};
  }
};

}  // namespace

// Removes the period's open runs whole, whatever the selection: loans of theirs that the selection
// leaves out are only named in dropped. The runs are all read before the first delete, and a
// closed one refuses the period.
Replaced clear_period(Database& db, const std::string& period, const Selection& selection) {
  Stmt runs = db.prepare("SELECT ID, CLOSED FROM RUN WHERE CPR_ID = ?1 ORDER BY ID");
  runs.bind(1, period);
  std::vector<std::int64_t> open;
  while (runs.step()) {
    if (runs.integer(1) != 0) {
      throw Failure(Exit::bad_input,
                    fmt::format("period '{}' has a closed run (run {}); it is not settled again", escaped(period),
                                runs.integer(0)));
    }
    open.push_back(runs.integer(0));
  }
  // Undoing a run's write-back is sound only while no later run has rewritten
  // the same loans: it would put back what that run had replaced.
  Stmt later = db.prepare(
      "SELECT L.RUN_ID, R.CPR_ID, L.N_PRESTAMO FROM RESULT L JOIN RUN R ON R.ID = L.RUN_ID "
      "WHERE L.RUN_ID > ?1 AND R.CPR_ID <> ?2 AND L.REWRITTEN = 1 AND L.N_PRESTAMO IN "
      "(SELECT N_PRESTAMO FROM RESULT WHERE RUN_ID = ?1 AND REWRITTEN = 1) "
      "ORDER BY L.RUN_ID, L.N_PRESTAMO LIMIT 1");
  // Loans with a result in the old run that the new selection no longer covers, or that are gone
  // from MSP. The run is bound as ?4, apart from the parameters bind_selection fills.
  Stmt dropped = db.prepare(fmt::format(
      "SELECT N_PRESTAMO FROM RESULT WHERE RUN_ID = ?4 AND NOT EXISTS "
      "(SELECT 1 FROM MSP WHERE MSP.N_PRESTAMO = RESULT.N_PRESTAMO AND {}) ORDER BY N_PRESTAMO",
      selected_loans(db)));
  Stmt entries = db.prepare("DELETE FROM TAB_N WHERE RUN_ID = ?1");
  Stmt lines = db.prepare("DELETE FROM RRU WHERE RUN_ID = ?1");
  Stmt results = db.prepare("DELETE FROM RESULT WHERE RUN_ID = ?1");
  Stmt run = db.prepare("DELETE FROM RUN WHERE ID = ?1");
  Replaced replaced;
  for (std::int64_t id : open) {
    // A refusal rolls back the whole transaction, runs already removed too.
    later.bind(1, id).bind(2, period);
    // If run 4 of this period and run 6 of another both rewrote a loan, run 6 comes back here and
    // the period is refused. Runs of the same period do not count, since this loop removes them
    // too.
    if (later.step()) {
      throw Failure(Exit::bad_input,
                    fmt::format("period '{0}' is not settled again: run {1} of period '{2}' has since rewritten loan "
                                "'{3}', which run {4} of this period rewrote, and replacing run {4} would undo that",
                                escaped(period), later.integer(0), escaped(later.text(1)), escaped(later.text(2)), id));
    }
    later.reset();
    bind_selection(dropped, selection);
    dropped.bind(4, id);
    while (dropped.step()) replaced.dropped.push_back(dropped.text(0));
    dropped.reset();
    // Done before the deletes: RESULT's PREV_CUOTA and PREV_TASA, the loan's values from before
    // the run, go with them.
    for (std::string& loan : undo_write_back(db, id)) replaced.kept.push_back(std::move(loan));
    for (Stmt* s : {&entries, &lines, &results, &run}) {
      s->bind(1, id).run();
      s->reset();
    }
    replaced.run = id;
  }
  return replaced;
}

RunReport settle(Database& db, const Module& module, const SettleOptions& options) {
  db.require_layout();
  Transaction tx(db);
  if (options.integrity_check) require_intact(db);

  RunReport report;
  report.period = options.period;
  report.type = options.type;
  report.dry_run = options.dry_run;
  require_settle_order(db, options.period, options.selection);
  // Comes before load_scope, so that the loans are read with the installment and rate put back,
  // not with those the replaced run wrote.
  Replaced replaced = clear_period(db, options.period, options.selection);
  report.replaced = replaced.run;
  report.kept = std::move(replaced.kept);

  Scope scope = load_scope(db, options.period, options.selection);
  if (!scope.problems.empty()) {
    throw Failure(Exit::bad_input, fmt::format("bad input, nothing was settled ({} problem{}):\n{}",
                                               scope.problems.size(), scope.problems.size() == 1 ? "" : "s",
                                               describe(scope.problems)));
  }
  report.dropped = std::move(replaced.dropped);
  report.date = options.date.value_or(scope.cpr.F_Fin);
  report.decimals = scope.decimals;

  Stmt insert_run =
      db.prepare("INSERT INTO RUN (CPR_ID, RUN_TYPE, F_ID, CLOSED) VALUES (?1, ?2, ?3, 0) RETURNING ID");
  insert_run.bind(1, options.period).bind(2, options.type);
  if (report.date != 0) {
    insert_run.bind(3, store::iso_date(report.date));
  } else {
    insert_run.bind_null(3);
  }
  if (!insert_run.step()) throw store::Error(store::Error::Kind::other, "the new run got no ID");
  report.run = insert_run.integer(0);
  insert_run.reset();

  const std::unique_ptr<store::RowWriter> results =
      db.writer("RESULT", {"RUN_ID", "N_PRESTAMO", "CUOTA", "TASA", "REWRITTEN", "NUMERO", "DUE", "INTERES", "CAPITAL",
                           "PREV_CUOTA", "PREV_TASA", "BALANCE"});
  PostingWriter postings(db, report.run, scope.decimals);

  const std::unique_ptr<RunStore> run_store = db.run_store();
  RunStore& store = *run_store;
  store.set_decimals(scope.decimals);
  store.set_overrides(options.settings);
  store.keep_request_rows_up_to(request_cache_bytes(db, options.settings));
  store.begin_run(report.run);
  const HostSession session(store);

  host::Globals& glo = host::globals();
  glo.STRING = options.type;
  glo.F_ID = report.date;
  const bool recompute_run = is_recompute_run(options.type);

  host::ThreadInstances& t = host::this_thread();
  t.CPR = scope.cpr;
  t.TNM = scope.tnm;
  if (options.keep_loans) report.loans.reserve(scope.loans);
  if (options.on_start) options.on_start(report);
  Progress progress(scope.loans, options.progress);
  LoanStream loans(db, scope, options.selection);
  std::size_t settled = 0;
  while (const Loan* next = loans.next()) {
    const Loan& loan = *next;
    // The stream must yield as many loans as load_scope counted: with 3 checked, a fourth arrives
    // when settled is 3 and is refused here, while a missing one is caught after the loop.
    if (loan.cmp == nullptr || settled == scope.loans) {
      throw Failure(Exit::failure, fmt::format("loan '{}' was not among the loans checked before the first call; "
                                               "nothing of the run was kept",
                                               escaped(loan.key)));
    }
    // loan.msp stays as read: the module works on the copy in t.MSP, and PREV_CUOTA and PREV_TASA
    // are later stored from the original.
    t.MSP = loan.msp;
    t.CMP = *loan.cmp;
    // Cleared for each loan so that a value left by the one before is not taken for this one's in
    // r.paid.
    glo.NUMERO = 0;
    store.begin_call(loan.key, loan.balance);

    module.call();
    t.MNDC_file.close();

    if (stop_state.stopped) {
      throw Failure(Exit::stopped, fmt::format("the currency request for loan '{}' was refused; the run was stopped "
                                               "and nothing of it was kept",
                                               escaped(loan.key)));
    }
    // A database failure during a call is held by the store, so it has to be asked for after each
    // call, before any result is taken from it.
    if (store.failure()) {
      if (is_damage(*store.failure())) {
        throw Failure(Exit::damaged, damaged_message(db.name(), {fmt::format("while settling loan '{}': {}", escaped(loan.key),
                                                                             store.failure()->what())}));
      }
      throw Failure(Exit::failure, fmt::format("database failure while settling loan '{}': {}; nothing of the run "
                                               "was kept",
                                               escaped(loan.key), escaped(store.failure()->what())));
    }

    const store::CallRecord& call = store.call();
    LoanResult r;
    r.employee = loan.msp.EMPLEADO.str();
    r.loan = loan.key;
    r.rewritten = call.rewritten;
    // The module's copy counts only once written back: with CUOTA 100 read and 120 in t.MSP but no
    // rewrite, 100 is reported.
    r.installment = call.rewritten ? t.MSP.CUOTA : loan.msp.CUOTA;
    r.rate = call.rewritten ? t.MSP.TASA : loan.msp.TASA;
    r.entries = call.appended;
    r.balance = loan.balance;
    if (recompute_run) r.paid = glo.NUMERO;
    if (call.rewritten || call.asked_balance || call.asked_currency) {
      r.due = true;
    } else {
      // Only past the payment-date control does a call look at the balance or
      // the currency table; a loan computed at the parameter rate of 0 or less
      // looks at neither, so there it stays unknown whether it was due.
      const bool recompute = !(loan.msp.CUOTA > 0 && std::isfinite(loan.msp.CUOTA)) || recompute_run;
      // With CUOTA 0, a TIPO_TASA other than MONEDA and TASA 0, due stays unset and DUE is stored
      // as NULL; with CUOTA 250 in a run that is not a recompute run, it is false.
      const bool no_rate = recompute && !host::is(loan.cmp->TIPO_TASA, "MONEDA") && !(loan.cmp->TASA > 0);
      if (!no_rate) r.due = false;
    }
    const BookedParts booked = postings.write(loan.key, call, *loan.cmp, r.rate);
    r.interest = booked.interest;
    r.capital = booked.capital;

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
    results->real(r.interest).real(r.capital).real(loan.msp.CUOTA).real(loan.msp.TASA).real(r.balance).end_row();
    if (options.on_loan) options.on_loan(r);
    if (options.keep_loans) report.loans.push_back(std::move(r));
    progress.tick(++settled);
  }
  if (settled != scope.loans) {
    throw Failure(Exit::failure, fmt::format("{} of the {} loans checked were not there to settle; nothing of the "
                                             "run was kept",
                                             scope.loans - settled, scope.loans));
  }
  store.finish();
  postings.finish();
  results->finish();
  // The report goes out before the commit, so if delivering it throws, the run is not kept.
  if (options.deliver) options.deliver(report);
  // A dry run also undoes clear_period, so the runs it removed are back.
  if (options.dry_run) {
    tx.rollback();
  } else {
    tx.commit();
  }
  return report;
}

}  // namespace app
