/*
 * Checks the stored rows of DEDUCTIBLE and SHORTFALL and adds what is wrong to the caller's list,
 * changing nothing in the database. Both checks read their rows with one query that also brings
 * along the type of each amount and whether the period or run exists, and both pass the amounts
 * through amount_ok(). Amounts are compared with each other, and with the postings of the run,
 * only once all six of a SHORTFALL row have passed. A second query goes the other way, from
 * arrears postings to the rows they need.
 */
#include "checks/short_pay.hpp"

#include <fmt/format.h>

#include <functional>

#include "ledger/arrears.hpp"
#include "ledger/bounds.hpp"
#include "store/money.hpp"

namespace app {
namespace {

using store::Money;
using store::Stmt;

// Whether column `col` of `s` (its type named in column `type_col`) is an
// amount as the ledger books it; notes the problem when not.
bool amount_ok(const Stmt& s, int col, int type_col, int decimals, const std::function<void(std::string)>& problem) {
  // The type is tested before the value is read as a number, so text that looks like an amount is
  // still refused. NULL fails here too.
  const std::string type = s.text(type_col);
  if (type != "integer" && type != "real") {
    problem("is not a number");
    return false;
  }
  // The tests run from coarse to fine and stop at the first failure, so an amount gets one problem
  // at most.
  if (const auto what = out_of_bounds(s.real(col), Quantity::amount)) {
    problem(*what);
    return false;
  }
  if (s.real(col) < 0) {
    problem("must not be negative");
    return false;
  }
  if (!store::is_booked(s.real(col), decimals)) {
    problem(fmt::format("has more decimals than the {} that money is booked to", decimals));
    return false;
  }
  return true;
}

}  // namespace

// A row can get two problems, one for its period and one for its amount, as neither test skips the
// other.
void check_deductible(store::Database& db, const std::optional<std::string>& period, int decimals,
                      std::vector<Problem>& problems) {
  Stmt s = db.prepare(fmt::format(
      "SELECT rtrim(D.CPR_ID), rtrim(D.EMPLEADO), D.AMOUNT, {}, "
      "CASE WHEN EXISTS (SELECT 1 FROM CPR C WHERE C.ID = D.CPR_ID) THEN 1 ELSE 0 END "
      "FROM DEDUCTIBLE D {} ORDER BY D.CPR_ID, D.EMPLEADO",
      db.type_of("D.AMOUNT"), period ? "WHERE D.CPR_ID = ?1" : ""));
  // The query has the parameter ?1 only when a period is given, so it is bound only then.
  if (period) s.bind(1, *period);
  while (s.step()) {
    const std::string key = fmt::format("{}, {}", s.text(0), s.text(1));
    const auto problem = [&](int col, const char* column, std::string what) {
      problems.push_back({"DEDUCTIBLE", key, column, stored_text(s, col, s.type(col)), std::move(what)});
    };
    if (s.integer(4) == 0) problem(0, "CPR_ID", "names no period in CPR");
    amount_ok(s, 2, 3, decimals, [&](std::string what) {
      problem(2, "AMOUNT", what + ": it is what may be deducted from the employee in the period");
    });
  }
}

void check_shortfalls(store::Database& db, const Selection& selection, int decimals,
                      std::vector<Problem>& problems) {
  static constexpr const char* kAmounts[] = {"ARREARS",       "INTERES",       "CAPITAL",
                                              "ARREARS_SHORT", "INTERES_SHORT", "CAPITAL_SHORT"};
  // Builds the subquery that adds up what the run posted to the loan in one role. A sum over no
  // postings is NULL, which becomes 0.0: a row with 50.00 due and 50.00 short then agrees with a
  // run that posted nothing. The role is written straight into the SQL, so it must be a plain
  // constant without quotes.
  const auto posted = [](std::string_view role) {
    return fmt::format(
        "COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T WHERE T.RUN_ID = S.RUN_ID AND T.N_PRESTAMO = S.N_PRESTAMO "
        "AND T.ROLE = '{}'), 0.0)",
        role);
  };
  // Each type is added with a leading comma, because the list follows S.CAPITAL_SHORT directly in
  // the query. The columns are then 2 to 4 for what was due, 5 to 7 for the shorts, 8 to 13 for
  // the six types, 14 for the run's existence and 15 to 17 for the posted sums; the loops below
  // count on this order.
  std::string types;
  for (const char* c : kAmounts) types += fmt::format(", {}", db.type_of(fmt::format("S.{}", c)));
  Stmt s = db.prepare(fmt::format(
      "SELECT S.RUN_ID, rtrim(S.N_PRESTAMO), S.ARREARS, S.INTERES, S.CAPITAL, S.ARREARS_SHORT, S.INTERES_SHORT, "
      "S.CAPITAL_SHORT{}, CASE WHEN EXISTS (SELECT 1 FROM RUN R WHERE R.ID = S.RUN_ID) THEN 1 ELSE 0 END, {}, {}, {} "
      "FROM SHORTFALL S WHERE {} ORDER BY S.RUN_ID, S.N_PRESTAMO",
      types, posted(kArrearsRole), posted("I"), posted("K"), in_selection(db, selection, "S.N_PRESTAMO")));
  bind_selection(s, selection);
  while (s.step()) {
    const std::string key = fmt::format("run {}, {}", s.integer(0), s.text(1));
    const auto problem = [&](int col, const char* column, std::string what) {
      problems.push_back({"SHORTFALL", key, column, stored_text(s, col, s.type(col)), std::move(what)});
    };
    if (s.integer(14) == 0) problem(0, "RUN_ID", "names no run in RUN");
    bool amounts = true;
    for (int i = 0; i < 6; ++i) {
      // amount_ok() stands before && so that it runs for every column; the other way round, the
      // first bad amount would hide the problems of those after it.
      amounts = amount_ok(s, 2 + i, 8 + i, decimals, [&](std::string what) { problem(2 + i, kAmounts[i], what); }) &&
                amounts;
    }
    if (!amounts) continue;
    for (int part = 0; part < 3; ++part) {
      const Money due = Money::booked(s.real(2 + part), decimals);
      const Money shortfall = Money::booked(s.real(5 + part), decimals);
      if (shortfall > due) {
        problem(5 + part, kAmounts[3 + part], fmt::format("is more than the {} due ({})", kAmounts[part], due.text()));
        // With more short than due, the difference would be negative and a second problem about it
        // would add nothing.
        continue;
      }
      const Money deducted = Money::booked(s.real(15 + part), decimals);
      // With 100.00 due and 30.00 short, the run must have posted 70.00 in this role. All three
      // figures are made Money with the same decimals first, so that a sum of floating-point
      // values is not compared as it comes.
      if (due - shortfall != deducted) {
        problem(5 + part, kAmounts[3 + part],
                fmt::format("leaves {} deducted of the {} due, and the run posted {} of it: what is due must be what "
                            "was deducted and what was short",
                            (due - shortfall).text(), due.text(), deducted.text()));
      }
    }
  }
  // Arrears recovered are deducted only with the row that says of what.
  Stmt orphans = db.prepare(fmt::format(
      "SELECT T.RUN_ID, T.SEQ, rtrim(T.N_PRESTAMO), T.BOOKED FROM TAB_N T WHERE T.ROLE = '{}' AND {} "
      "AND NOT EXISTS (SELECT 1 FROM SHORTFALL S WHERE S.RUN_ID = T.RUN_ID AND S.N_PRESTAMO = T.N_PRESTAMO) "
      "ORDER BY T.RUN_ID, T.SEQ",
      kArrearsRole, in_selection(db, selection, "T.N_PRESTAMO")));
  bind_selection(orphans, selection);
  // The loop above starts from SHORTFALL rows and so cannot see a posting that has none. Only the
  // arrears role is asked for: interest and capital may be posted without a row.
  while (orphans.step()) {
    problems.push_back({"TAB_N", fmt::format("run {} SEQ {}", orphans.integer(0), orphans.integer(1)), "ROLE",
                        fmt::format("'{}'", kArrearsRole),
                        fmt::format("recovers arrears of loan '{}', and SHORTFALL has no row of the run and loan "
                                    "that says of what",
                                    orphans.text(2))});
  }
}

}  // namespace app
