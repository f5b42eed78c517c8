/*
 * Reads the EVT rows of the selected loans in ID order and tests each by its KIND, adding what is
 * wrong to the caller's list. The query itself looks up the loan and the period and gives the
 * stored types, so the loop runs no further query. The kind is turned into flags first, and most
 * later tests depend on them. A failed test does not end the row, so one event can add several
 * problems.
 */
#include "checks/events.hpp"

#include <fmt/format.h>

#include "ledger/bounds.hpp"
#include "store/dates.hpp"
#include "store/event_kind.hpp"
#include "store/money.hpp"

namespace app {

void check_events(store::Database& db, const Selection& selection, int decimals, std::vector<Problem>& problems) {
  // The loop reads columns by position: 6, 7, 11 and 13 hold the types of 3, 5, 10 and 12, while 8
  // and 9 are 1 when the loan and the period exist. A column added in the middle shifts the
  // numbers after it.
  store::Stmt s = db.prepare(fmt::format(
      "SELECT E.ID, E.N_PRESTAMO, E.KIND, E.F_EVT, E.CPR_ID, E.AMOUNT, {0}, {1}, "
      "CASE WHEN EXISTS (SELECT 1 FROM MSP WHERE MSP.N_PRESTAMO = E.N_PRESTAMO) THEN 1 ELSE 0 END, "
      "CASE WHEN EXISTS (SELECT 1 FROM CPR WHERE CPR.ID = E.CPR_ID) THEN 1 ELSE 0 END, "
      "E.TERM, {3}, E.PREV_PLAZO, {4} FROM EVT E WHERE {2} ORDER BY E.ID",
      db.type_of("E.F_EVT"), db.type_of("E.AMOUNT"), in_selection(db, selection, "E.N_PRESTAMO"), db.type_of("E.TERM"),
      db.type_of("E.PREV_PLAZO")));
  bind_selection(s, selection);
  while (s.step()) {
    const std::string key = fmt::format("event {}", s.integer(0));
    const auto problem = [&](int col, const char* column, std::string what) {
      problems.push_back({"EVT", key, column, stored_text(s, col, s.type(col)), std::move(what)});
    };
    if (s.integer(8) == 0) problem(1, "N_PRESTAMO", "names no loan in MSP");
    const std::string kind = s.text(2);
    const bool hold = kind == store::kHoldEvent;
    const bool write_off = kind == store::kWriteOffEvent;
    const bool rate = kind == store::kRateEvent;
    const bool prepayment = kind == store::kPayTermEvent || kind == store::kPayInstallmentEvent;
    const bool top_up = kind == store::kLendEvent;
    if (!hold && !write_off && !rate && !prepayment && !top_up) {
      problem(2, "KIND", fmt::format("is no kind of event: '{}', '{}', '{}', '{}', '{}' or '{}'", store::kHoldEvent,
                                     store::kWriteOffEvent, store::kRateEvent, store::kPayTermEvent,
                                     store::kPayInstallmentEvent, store::kLendEvent));
    }
    // Only stored text is parsed; NULL or a number counts as no date. A parsed 0 is refused as
    // well, because Row::date in load.cpp gives 0 for a missing date.
    const auto day = s.text(6) == "text" ? store::parse_iso_date(s.text(3)) : std::nullopt;
    if (!day || *day == 0) problem(3, "F_EVT", "is not a date (YYYY-MM-DD): an event needs its date");
    // A NULL CPR_ID equals no CPR.ID, so column 9 is 0 for it too, and a missing period is
    // reported like an unknown one.
    if (hold && s.integer(9) == 0) problem(4, "CPR_ID", "names no period in CPR: a hold is of a period");
    if (rate && s.integer(9) == 0) problem(4, "CPR_ID", "names no period in CPR: a rate change is from a period on");
    if (rate) {
      const std::string type = s.text(7);
      if (type != "integer" && type != "real") {
        problem(5, "AMOUNT", "is not a number: a rate change needs the new rate");
      } else if (const auto what = out_of_bounds(s.real(5), Quantity::rate)) {
        problem(5, "AMOUNT", *what);
      } else if (!(s.real(5) > 0)) {
        // The negated comparison also holds for a NaN, which `<= 0` would let through.
        problem(5, "AMOUNT", "must be above 0: the new rate of a rate change");
      }
    }
    if (write_off || prepayment || top_up) {
      const std::string type = s.text(7);
      if (type != "integer" && type != "real") {
        problem(5, "AMOUNT", write_off ? "is not a number: a write-off needs the amount written off"
                             : top_up  ? "is not a number: a top-up needs the amount lent"
                                       : "is not a number: a prepayment needs the amount paid");
      } else if (const auto what = out_of_bounds(s.real(5), Quantity::amount)) {
        problem(5, "AMOUNT", *what);
      } else if (s.real(5) < 0) {
        // Zero passes here and goes on to the decimals test; the chain reports at most one problem
        // per amount.
        problem(5, "AMOUNT", "must not be negative");
      } else if (!store::is_booked(s.real(5), decimals)) {
        problem(5, "AMOUNT", fmt::format("has more decimals than the {} that money is booked to", decimals));
      }
    }
    // A top-up's new term, and the MSP.Plazo it replaced: removing it puts
    // that back.
    if (s.text(11) != "null") {
      if (!top_up) {
        // For a top-up, an integer 12 passes, 0 is reported, and 12 stored as a real is reported
        // for its type.
        problem(10, "TERM", "is set on an event that is not a top-up: only a top-up sets a new term");
      } else if (s.text(11) != "integer" || s.integer(10) <= 0) {
        problem(10, "TERM", "is not a whole number above 0: a top-up's new term is its number of installments");
      }
    }
    if (s.text(13) != "null" && s.text(13) != "integer") {
      problem(12, "PREV_PLAZO", "is not a whole number: the term (MSP.Plazo) a top-up's new term replaced");
    }
  }
}

}  // namespace app
