/*
 * Finds the booked amounts of closed runs that cannot be added up and appends a problem for each
 * to the caller's list, ordered by run and SEQ. The query picks failing entries from the whole
 * ledger; the loop drops those of loans not passed in and words the reason by how the value is
 * stored.
 */
#include "posted_amounts.hpp"

#include <fmt/format.h>

#include <set>
#include <string_view>

#include "bounds.hpp"
#include "escape.hpp"

namespace app {

void check_posted_amounts(store::Database& db, const std::vector<Loan>& loans, std::vector<Problem>& problems) {
  if (loans.empty()) return;
  // Holds views into the keys of `loans`, which must stay unchanged while the set is used.
  std::set<std::string_view> in_scope;
  for (const Loan& loan : loans) in_scope.insert(loan.key);
  // Few entries, if any, fail: they are picked out of all, then those of the
  // loans in scope kept.
  const std::string type = db.type_of("BOOKED");
  // A NULL is picked too: its type test is false, and false AND NULL is false, which NOT turns
  // true.
  store::Stmt entries = db.prepare(fmt::format(
      "SELECT RUN_ID, SEQ, N_PRESTAMO, {0}, BOOKED FROM TAB_N "
      "WHERE NOT ({0} IN ('integer', 'real') AND abs(BOOKED) < ?1) "
      "AND RUN_ID IN (SELECT ID FROM RUN WHERE CLOSED = 1) ORDER BY RUN_ID, SEQ",
      type));
  entries.bind(1, kAmountBound);
  while (entries.step()) {
    const std::string loan = entries.text(2);
    if (!in_scope.contains(loan)) continue;
    const std::string kind = entries.text(3);
    std::string value = entries.text(4);
    std::string what = "is not a number";
    if (kind == "null") {
      value = "NULL";
      what = "is missing";
    } else if (kind == "text") {
      value = fmt::format("'{}'", value);
    } else if (kind == "blob") {
      value = "a blob";
    } else {
      value = real_text(entries.real(4));
      // The query's bound is strict, so an amount of exactly kAmountBound gets here as well.
      what = out_of_bounds(entries.real(4), Quantity::amount).value_or("is out of bounds");
    }
    problems.push_back({"TAB_N", fmt::format("run {} SEQ {}", entries.integer(0), entries.integer(1)), "BOOKED", value,
                        fmt::format("{}; it is a posting of loan '{}', whose balance adds up the booked postings of "
                                    "closed runs: correct the entry",
                                    what, escaped(loan))});
  }
}

}  // namespace app
