#include "settle.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <set>
#include <string_view>

#include "exit_status.hpp"
#include "host/data_module.hpp"
#include "host/sqlite/dates.hpp"
#include "host/sqlite/sqlite_store.hpp"
#include "host/text.hpp"
#include "progress.hpp"
#include "request_cache_setting.hpp"
#include "schema.hpp"

namespace app {
namespace {

using host::sqlite::Db;
using host::sqlite::SqliteStore;
using host::sqlite::Stmt;
using host::sqlite::Transaction;

// The stop of the program, as this host takes it: the message goes to
// standard error, nothing more is written, and once the call returns the run
// is rolled back.
struct StopState {
  bool stopped = false;
  SqliteStore* store = nullptr;
};
StopState stop_state;

void on_stop(std::string_view message) {
  stop_state.stopped = true;
  if (stop_state.store != nullptr) stop_state.store->halt();
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

class HostSession {
 public:
  explicit HostSession(SqliteStore& store) {
    stop_state = {false, &store};
    host::set_store(&store);
    host::set_stop_handler(on_stop);
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ~HostSession() {
    host::this_thread().MNDC_file.close();
    host::set_stop_handler(nullptr);
    host::set_store(nullptr);
    stop_state = {};
  }
};

struct Replaced {
  std::optional<std::int64_t> run;
  std::vector<std::string> loans;  // those the run settled
};

// Refuses a closed period; undoes and removes its unclosed run.
Replaced clear_period(Db& db, const std::string& period) {
  Stmt runs = db.prepare("SELECT ID, CLOSED FROM RUN WHERE CPR_ID = ?1 ORDER BY ID");
  runs.bind(1, period);
  std::vector<std::int64_t> open;
  while (runs.step()) {
    if (runs.integer(1) != 0) {
      throw Failure(Exit::bad_input,
                    fmt::format("period '{}' has a closed run (run {}); it is not settled again", period, runs.integer(0)));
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
  Stmt restore = db.prepare(
      "UPDATE MSP SET "
      "CUOTA = (SELECT PREV_CUOTA FROM RESULT R WHERE R.RUN_ID = ?1 AND R.N_PRESTAMO = MSP.N_PRESTAMO), "
      "TASA = (SELECT PREV_TASA FROM RESULT R WHERE R.RUN_ID = ?1 AND R.N_PRESTAMO = MSP.N_PRESTAMO) "
      "WHERE N_PRESTAMO IN (SELECT N_PRESTAMO FROM RESULT WHERE RUN_ID = ?1 AND REWRITTEN = 1)");
  Stmt settled = db.prepare("SELECT N_PRESTAMO FROM RESULT WHERE RUN_ID = ?1 ORDER BY N_PRESTAMO");
  Stmt entries = db.prepare("DELETE FROM TAB_N WHERE RUN_ID = ?1");
  Stmt lines = db.prepare("DELETE FROM RRU WHERE RUN_ID = ?1");
  Stmt results = db.prepare("DELETE FROM RESULT WHERE RUN_ID = ?1");
  Stmt run = db.prepare("DELETE FROM RUN WHERE ID = ?1");
  Replaced replaced;
  for (std::int64_t id : open) {
    // A refusal rolls back the whole transaction, runs already removed too.
    later.bind(1, id).bind(2, period);
    if (later.step()) {
      throw Failure(Exit::bad_input,
                    fmt::format("period '{0}' is not settled again: run {1} of period '{2}' has since rewritten loan "
                                "'{3}', which run {4} of this period rewrote, and replacing run {4} would undo that",
                                period, later.integer(0), later.text(1), later.text(2), id));
    }
    later.reset();
    settled.bind(1, id);
    while (settled.step()) replaced.loans.push_back(settled.text(0));
    settled.reset();
    for (Stmt* s : {&restore, &entries, &lines, &results, &run}) {
      s->bind(1, id).run();
      s->reset();
    }
    replaced.run = id;
  }
  return replaced;
}

// Splits what a call posted into its interest and capital parts.
void split_postings(const host::sqlite::CallRecord& call, const host::CMP& cmp, double rate, LoanResult& out) {
  const std::string_view interest_code = host::rtrim(cmp.Cpto_i.view().substr(0, 4));
  const std::string_view capital_code = host::rtrim(cmp.Cpto_k.view().substr(0, 4));
  for (std::size_t i = 0; i < call.entries.size(); ++i) {
    const auto& e = call.entries[i];
    const std::string_view code = host::rtrim(e.code);
    bool interest = code == interest_code;
    if (interest_code == capital_code) {
      // The interest part goes first, and is posted whenever it is positive.
      interest = call.entries.size() == 2 ? i == 0 : rate / 100 * call.balance > 0;
    } else if (!interest && code != capital_code) {
      continue;
    }
    (interest ? out.interest : out.capital) += e.value;
  }
}

}  // namespace

bool is_recompute_run(const std::string& type) {
  const std::string_view t = host::rtrim(type);
  return !t.empty() && host::is(t.substr(0, 1), "C");
}

RunReport settle(Db& db, const Module& module, const SettleOptions& options) {
  require_schema(db);
  Transaction tx(db);

  RunReport report;
  report.period = options.period;
  report.type = options.type;
  Replaced replaced = clear_period(db, options.period);
  report.replaced = replaced.run;

  Scope scope = load_scope(db, options.period, options.selection);
  if (!scope.problems.empty()) {
    throw Failure(Exit::bad_input, fmt::format("bad input, nothing was settled ({} problem{}):\n{}",
                                               scope.problems.size(), scope.problems.size() == 1 ? "" : "s",
                                               describe(scope.problems)));
  }
  std::set<std::string_view> in_scope;
  for (const Loan& loan : scope.loans) in_scope.insert(loan.key);
  for (std::string& loan : replaced.loans) {
    if (!in_scope.contains(loan)) report.dropped.push_back(std::move(loan));
  }
  report.date = options.date.value_or(scope.cpr.F_Fin);

  Stmt insert_run = db.prepare("INSERT INTO RUN (CPR_ID, RUN_TYPE, F_ID, CLOSED) VALUES (?1, ?2, ?3, 0)");
  insert_run.bind(1, options.period).bind(2, options.type);
  if (report.date != 0) {
    insert_run.bind(3, host::sqlite::iso_date(report.date));
  } else {
    insert_run.bind_null(3);
  }
  insert_run.run();
  report.run = db.last_rowid();

  Stmt insert_result = db.prepare(
      "INSERT INTO RESULT (RUN_ID, N_PRESTAMO, CUOTA, TASA, REWRITTEN, NUMERO, DUE, INTERES, CAPITAL, PREV_CUOTA, "
      "PREV_TASA) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");

  SqliteStore store(db);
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
  report.loans.reserve(scope.loans.size());
  Progress progress(scope.loans.size(), options.progress);
  for (const Loan& loan : scope.loans) {
    t.MSP = loan.msp;
    t.CMP = *loan.cmp;
    glo.NUMERO = 0;
    store.begin_call(loan.key);

    module.call();
    t.MNDC_file.close();

    if (stop_state.stopped) {
      throw Failure(Exit::stopped, fmt::format("the currency request for loan '{}' was refused; the run was stopped "
                                               "and nothing of it was kept",
                                               loan.key));
    }
    if (store.failure()) {
      throw Failure(Exit::failure, fmt::format("database failure while settling loan '{}': {}; nothing of the run "
                                               "was kept",
                                               loan.key, store.failure()->what()));
    }

    const host::sqlite::CallRecord& call = store.call();
    LoanResult r;
    r.employee = loan.msp.EMPLEADO.str();
    r.loan = loan.key;
    r.rewritten = call.rewritten;
    r.installment = call.rewritten ? t.MSP.CUOTA : loan.msp.CUOTA;
    r.rate = call.rewritten ? t.MSP.TASA : loan.msp.TASA;
    r.entries = call.appended;
    if (recompute_run) r.paid = glo.NUMERO;
    if (call.rewritten || call.asked_balance || call.asked_currency) {
      r.due = true;
    } else {
      // Only past the payment-date control does a call look at the balance or
      // the currency table; a loan computed at the parameter rate of 0 or less
      // looks at neither, so there it stays unknown whether it was due.
      const bool recompute = !(loan.msp.CUOTA > 0) || recompute_run;
      const bool no_rate = recompute && !host::is(loan.cmp->TIPO_TASA, "MONEDA") && !(loan.cmp->TASA > 0);
      if (!no_rate) r.due = false;
    }
    split_postings(call, *loan.cmp, r.rate, r);

    insert_result.bind(1, report.run)
        .bind(2, r.loan)
        .bind(3, r.installment)
        .bind(4, r.rate)
        .bind(5, r.rewritten ? 1 : 0)
        .bind(8, r.interest)
        .bind(9, r.capital)
        .bind(10, loan.msp.CUOTA)
        .bind(11, loan.msp.TASA);
    if (r.paid) {
      insert_result.bind(6, *r.paid);
    } else {
      insert_result.bind_null(6);
    }
    if (r.due) {
      insert_result.bind(7, *r.due ? 1 : 0);
    } else {
      insert_result.bind_null(7);
    }
    insert_result.run();
    insert_result.reset();
    report.loans.push_back(std::move(r));
    progress.tick(report.loans.size());
  }
  tx.commit();
  return report;
}

}  // namespace app
