#include "checks/posted_amounts.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"
#include "ledger/bounds.hpp"
#include "store/run_state.hpp"

namespace app {

void check_posted_amounts(store::Database& db, const Selection& selection, std::vector<Problem>& problems) {
  // Few entries, if any, fail: the loan's selection is asked of those alone.
  const std::string type = db.type_of("BOOKED");
  store::Stmt entries = db.prepare(fmt::format(
      "SELECT RUN_ID, SEQ, N_PRESTAMO, {0}, BOOKED FROM TAB_N "
      "WHERE NOT ({0} IN ('integer', 'real') AND abs(BOOKED) < ?4) "
      "AND RUN_ID IN (SELECT ID FROM RUN WHERE {2}) "
      "AND EXISTS (SELECT 1 FROM MSP WHERE MSP.N_PRESTAMO = TAB_N.N_PRESTAMO AND {1}) ORDER BY RUN_ID, SEQ",
      type, selected_loans(db), store::closed_run("")));
  bind_selection(entries, selection);
  entries.bind(4, kAmountBound);
  while (entries.step()) {
    const std::string loan = entries.text(2);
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
      what = out_of_bounds(entries.real(4), Quantity::amount).value_or("is out of bounds");
    }
    problems.push_back({"TAB_N", fmt::format("run {} SEQ {}", entries.integer(0), entries.integer(1)), "BOOKED", value,
                        fmt::format("{}; it is a posting of loan '{}', whose balance adds up the booked postings of "
                                    "closed runs: correct the entry",
                                    what, loan)});
  }
}

}  // namespace app
