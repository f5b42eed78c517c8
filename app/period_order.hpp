#pragma once
// Periods are settled and closed in the order they end: a period's interest
// is taken on the balance its earlier periods left, and a loan's last
// deduction only moves forward.
#include <string>

#include "store/database.hpp"

namespace app {

// The period's last day as ISO text; bad input when there is no such period
// or its F_Fin is not a date.
std::string period_end(store::Database& db, const std::string& period);

// Whether the run type is "C": computed anew, nothing posted, never closed.
bool is_recompute_run(const std::string& type);

// Refuses (bad input) to settle the period ending on `last_day` (ISO date)
// while an earlier period has an unclosed ordinary run, or once a later
// period has a closed run.
void require_settle_order(store::Database& db, const std::string& period, const std::string& last_day);

// Refuses (bad input) to close the period's run `run` of type `type` when it
// is of type "C", or while an earlier period has an unclosed ordinary run.
void require_close_order(store::Database& db, const std::string& period, const std::string& last_day,
                         std::int64_t run, const std::string& type);

}  // namespace app
