/*
 * Returns the stored trace lines of one run, or of one loan in it, as a single text. When no line
 * is found, further queries work out why, so that a wrong loan gets an error and an untraced run
 * an explanation.
 */
#include "run/trace_log.hpp"

#include <fmt/format.h>

#include "base/exit_status.hpp"
#include "store/common_sql.hpp"

namespace app {

using store::Stmt;

std::string trace_lines(store::Database& db, std::optional<std::int64_t> run, const std::optional<std::string>& loan) {
  db.require_layout();
  if (!run) {
    // A row with a null ID counts as no run, just as no row does.
    Stmt latest = db.prepare(store::common_sql::kLatestRun);
    if (!latest.step() || latest.is_null(0)) throw Failure(Exit::bad_input, "there is no run yet");
    run = latest.integer(0);
  } else {
    Stmt exists = db.prepare(store::common_sql::kRunExists);
    exists.bind(1, *run);
    if (!exists.step()) throw Failure(Exit::bad_input, fmt::format("there is no run {}", *run));
  }
  Stmt lines = db.prepare(loan ? store::common_sql::kTraceLinesOfLoan : store::common_sql::kTraceLines);
  lines.bind(1, *run);
  if (loan) lines.bind(2, *loan);
  std::string out;
  while (lines.step()) {
    out += lines.text(0);
    out += '\n';
  }
  if (!out.empty()) return out;
  // The loan is checked only once the text is empty, as finding lines already proves it was in the
  // run. MSP is asked first, so that an unknown loan is told apart from one the run did not
  // settle.
  if (loan) {
    Stmt known = db.prepare("SELECT 1 FROM MSP WHERE N_PRESTAMO = ?1");
    known.bind(1, *loan);
    if (!known.step()) throw Failure(Exit::bad_input, fmt::format("there is no loan '{}' in MSP", *loan));
    Stmt in_run = db.prepare(store::common_sql::kLoanInRun);
    in_run.bind(1, *run).bind(2, *loan);
    if (!in_run.step()) {
      throw Failure(Exit::bad_input, fmt::format("loan '{}' was not settled in run {}", *loan, *run));
    }
  }
  return fmt::format("run {} has no trace lines{}: it was settled without tracing. To trace a run, settle it "
                     "with --set Msp:DebugPgdta=1\n",
                     *run, loan ? fmt::format(" for loan '{}'", *loan) : "");
}

}  // namespace app
