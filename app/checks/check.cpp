/*
 * Tries out what a settle would meet, inside a transaction that is never committed, and turns the
 * findings into a status and a text. Damage to the file is looked for first, then a wrong layout,
 * and either ends the check early. After that the kept capital is compared, the periods to check
 * are chosen, and each is loaded under its own savepoint. The status and the text are both derived
 * from the finished report.
 */
#include "checks/check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "base/escape.hpp"
#include "checks/closed_capital.hpp"
#include "checks/integrity.hpp"
#include "checks/load.hpp"
#include "ledger/discard.hpp"
#include "ledger/period_order.hpp"
#include "store/run_state.hpp"

namespace app {
namespace {

// Whether periods settle would refuse stand in the way, so that it would start
// for no period: those passed over are left for good, as closed ones are.
bool only_refused(const CheckReport& report) {
  // One refusal that is not passed over is enough. Two periods that are both passed over give
  // false, so the status can still be done.
  return report.periods.empty() && std::any_of(report.out_of_order.begin(), report.out_of_order.end(),
                                               [](const Refusal& r) { return !r.passed_over; });
}

using store::Database;
using store::Stmt;

std::vector<std::string> open_periods(Database& db) {
  Stmt s = db.prepare(
      fmt::format("SELECT ID FROM CPR WHERE ID NOT IN (SELECT CPR_ID FROM RUN WHERE {}) ORDER BY F_Fin, ID",
                  store::closed_run("")));
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

// A savepoint undone on leaving: what a check of one period changes is gone
// before the next period is checked.
class Undone {
 public:
  explicit Undone(store::Database& db) : db_(db) { db_.exec("SAVEPOINT pgdta_check"); }
  Undone(const Undone&) = delete;
  Undone& operator=(const Undone&) = delete;
  // ROLLBACK TO leaves the savepoint itself open, so RELEASE must follow, or the next period's
  // would nest inside it. A store error is swallowed, as an exception must not leave a destructor.
  ~Undone() {
    try {
      db_.exec("ROLLBACK TO pgdta_check; RELEASE pgdta_check");
    } catch (const store::Error&) {
      // The transaction around it is rolled back in any case.
    }
  }

 private:
  Database& db_;
};

void check_period(Database& db, const std::string& period, CheckReport& report,
                  std::set<std::tuple<std::string, std::string, std::string, std::string, std::string>>& seen) {
  // Must come before clear_period, whose changes it takes back when the function is left, by an
  // exception too.
  const Undone undone(db);
  try {
    require_settle_order(db, period, {});
    clear_period(db, period, {});
  } catch (const Failure& e) {
    if (e.status() != Exit::bad_input) throw;
    // Noted and not rethrown: the records are loaded all the same, so one report can hold both
    // this refusal and the problems.
    report.refusals.emplace_back(e.message());
  }
  try {
    Scope scope = load_scope(db, period, {});
    for (Problem& p : scope.problems) {
      // The five fields together are the key, and `seen` is shared by all periods: a bad record
      // met in two of them is listed once. The set takes copies of the strings, so `p` is still
      // whole when it is moved.
      if (seen.emplace(p.table, p.key, p.column, p.value, p.what).second) report.problems.push_back(std::move(p));
    }
    // The same set serves here, so an entry already listed among the problems is not listed a
    // second time.
    for (Problem& p : scope.never_deducted) {
      if (seen.emplace(p.table, p.key, p.column, p.value, p.what).second) {
        report.never_deducted.push_back(std::move(p));
      }
    }
  } catch (const Failure& e) {
    if (e.status() != Exit::bad_input) throw;
    report.refusals.emplace_back(e.message());
  }
}

}  // namespace

CheckReport check_database(Database& db, const std::optional<std::string>& period) {
  CheckReport report;
  report.damage = damage(db);
  if (!report.damage.empty()) return report;
  try {
    db.require_layout();
  } catch (const store::Error& e) {
    // Only a layout error is a finding of the check; another kind of store error goes on to the
    // caller.
    if (e.kind() != store::Error::Kind::layout) throw;
    report.refusals.emplace_back(e.what());
    return report;
  }

  const store::Transaction tx(db);  // rolled back: never committed
  report.capital_differences = closed_capital_differences(db);
  std::set<std::tuple<std::string, std::string, std::string, std::string, std::string>> seen;
  if (period) {
    // A named period is not asked for its order here: what stands against it comes back from
    // check_period as a refusal, and out_of_order stays empty.
    report.periods.push_back(*period);
    check_period(db, *period, report, seen);
    return report;
  }
  // Without a period, only those a settle would take now: the others are
  // named with what stands in their way.
  for (const std::string& p : open_periods(db)) {
    if (const std::optional<Refusal> r = settle_order_refusal(db, p, {})) {
      report.out_of_order.push_back(*r);
    } else {
      report.periods.push_back(p);
    }
  }
  for (const std::string& p : report.periods) check_period(db, p, report, seen);
  return report;
}

Exit status_of(const CheckReport& report) {
  // The worst finding decides: one capital difference beside three problems gives damaged, not
  // bad_input.
  if (!report.damage.empty() || !report.capital_differences.empty()) return Exit::damaged;
  if (!report.refusals.empty() || !report.problems.empty()) return Exit::bad_input;
  if (only_refused(report)) return Exit::bad_input;
  return Exit::done;
}

std::string describe(const CheckReport& report, const std::string& path) {
  // check_database returns at once on damage, so the rest of the report is empty here.
  if (!report.damage.empty()) return damaged_message(path, report.damage) + "\n";
  std::string out;
  if (!report.capital_differences.empty()) {
    out += fmt::format("the database {} is damaged: the booked capital kept for each loan is not what its postings "
                       "add up to:\n",
                       path);
    for (const std::string& d : report.capital_differences) out += "  " + d + "\n";
    out += fmt::format("Find what wrote to it outside pgdta; once the postings are right, 'pgdta init --db {}' "
                       "computes the kept capital anew from them.\n",
                       path);
  }
  // An empty list of periods has other causes too, a refused layout or periods that settle would
  // refuse; this line is kept for when neither applies.
  if (report.periods.empty() && report.refusals.empty() && !only_refused(report)) {
    out += fmt::format("{}: no period left to settle (every period in CPR is closed, skipped or passed over)\n",
                       path);
  }
  for (const std::string& p : report.periods) out += fmt::format("period '{}' checked\n", p);
  for (const Refusal& r : report.out_of_order) {
    out += fmt::format("not checked, as settle would refuse it: {}\n", r.message);
  }
  for (const std::string& r : report.refusals) out += r + "\n";
  if (!report.problems.empty()) {
    out += fmt::format("{} problem{}:\n{}\n", report.problems.size(), report.problems.size() == 1 ? "" : "s",
                       app::describe(report.problems));
  }
  if (!report.never_deducted.empty()) {
    out += fmt::format("{} loan{} that no run ever deducts (settle goes on, and names them):\n{}\n",
                       report.never_deducted.size(), report.never_deducted.size() == 1 ? "" : "s",
                       app::describe(report.never_deducted));
  }
  // A status of done with no period checked has had its own line above, so no start is promised
  // for it here.
  if (status_of(report) == Exit::done && !report.periods.empty()) {
    out += report.out_of_order.empty() ? "no problems: settle would start\n"
                                       : "no problems: settle would start for the periods checked\n";
  } else if (only_refused(report)) {
    out += "settle would refuse every period without a closed run now\n";
  }
  return out;
}

}  // namespace app
