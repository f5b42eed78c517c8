/*
 * Reports the BOOKED values that cannot go into a loan's balance. One query does the choosing: the
 * database itself picks the entries of closed runs that meet its unbooked_amount() condition, for
 * selected loans that have a row in MSP, in order of run and SEQ. The loop then only words one
 * problem for each row it gets, according to the type the value is stored as.
 */
#include "checks/posted_amounts.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"
#include "ledger/bounds.hpp"
#include "store/run_state.hpp"

namespace app {

void check_posted_amounts(store::Database& db, const Selection& selection, std::vector<Problem>& problems) {
  // Few entries, if any, fail, and an index holds those alone: the loan's
  // selection and the run are asked of them alone.
  static_assert(kAmountBound == 1e13, "the stores' unbooked_amount() names the bound");
  store::Stmt entries = db.prepare(fmt::format(
      "SELECT RUN_ID, SEQ, N_PRESTAMO, {0}, BOOKED FROM TAB_N WHERE {3} "
      "AND RUN_ID IN (SELECT ID FROM RUN WHERE {2}) "
      "AND EXISTS (SELECT 1 FROM MSP WHERE MSP.N_PRESTAMO = TAB_N.N_PRESTAMO AND {1}) ORDER BY RUN_ID, SEQ",
      db.type_of("BOOKED"), selected_loans(db, selection), store::closed_run(""), db.unbooked_amount()));
  bind_selection(entries, selection);
  while (entries.step()) {
    const std::string loan = entries.text(2);
    const std::string kind = entries.text(3);
    std::string value = entries.text(4);
    // Kept for text and blobs; NULL and numbers put their own wording in its place.
    std::string what = "is not a number";
    if (kind == "null") {
      value = "NULL";
      what = "is missing";
    } else if (kind == "text") {
      value = fmt::format("'{}'", value);
    } else if (kind == "blob") {
      value = "a blob";
    } else {
      // A number the query returned has already failed the store's condition, so it is reported
      // even if out_of_bounds() has nothing to say about it.
      value = real_text(entries.real(4));
      what = out_of_bounds(entries.real(4), Quantity::amount).value_or("is out of bounds");
    }
    problems.push_back({"TAB_N", fmt::format("run {} SEQ {}", entries.integer(0), entries.integer(1)), "BOOKED", value,
                        fmt::format("{}; it is a posting of loan '{}', whose balance adds up the booked postings of "
                                    "closed runs: correct the entry",
                                    what, loan)});
  }
}

}  // namespace app
