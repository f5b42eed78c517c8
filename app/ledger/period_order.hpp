#pragma once
// Periods are settled and closed in the order they end, within their payroll
// type: a period's interest is taken on the balance its earlier periods left,
// a loan's last deduction only moves forward, and no period is passed over
// without a word. Periods of different payroll types never hold each other
// back; a loan is deducted at most once for a day a period ends, whatever the
// payroll. These are the only copies of the rules: settle, close, skip,
// reopen, check and periods all ask them.
#include <optional>
#include <string>
#include <vector>

#include "base/loan_selection.hpp"
#include "store/database.hpp"

namespace app {

// The period's last day as ISO text; bad input when there is no such period
// or its F_Fin is not a date.
std::string period_end(store::Database& db, const std::string& period);

struct Refusal {
  std::string message;
  // A later period of its payroll type is closed or skipped: the period can
  // never be settled again.
  bool passed_over = false;
};

// Why settling `period` for the loans of `selection` would be out of order,
// if it would: the period is closed or skipped; a later period of its payroll type is
// closed; an earlier one has an unclosed ordinary run; another one ending on
// or after it has an unclosed ordinary run for a loan in scope (that run
// would stand on a balance this one changes); or a loan in scope already has
// ordinary postings for the same end date in another period of any payroll
// type. The loans in scope are those selected that belong to the period's
// payroll type.
std::optional<Refusal> settle_order_refusal(store::Database& db, const std::string& period,
                                            const Selection& selection);
// The same, thrown as bad input.
void require_settle_order(store::Database& db, const std::string& period, const Selection& selection);

// Why closing or skipping `period` would be out of order, if it would: an
// earlier period of its payroll type has an unclosed ordinary run, or is
// neither closed nor skipped though it ends after the payroll type's first
// closed or skipped period. `doing`: "closed" or "skipped".
std::optional<Refusal> close_order_refusal(store::Database& db, const std::string& period, const char* doing);

// Why a period that ends before a closed or skipped period of its payroll
// type may not be opened, skipped or settled again, if one does: `doing` is
// "settled", "skipped" or "reopened".
std::optional<Refusal> later_closed_refusal(store::Database& db, const std::string& period, const char* doing);

// The earlier periods of its payroll type that closing or skipping `period`
// would leave for good: neither closed nor skipped, and not left already by
// a closed period after them.
std::vector<std::string> passed_over_by_closing(store::Database& db, const std::string& period);

}  // namespace app
