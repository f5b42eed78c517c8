#pragma once
// Short pay's tables (ledger/short_pay.hpp): the amounts that may be deducted
// from the employees (DEDUCTIBLE) and what runs did not deduct (SHORTFALL).
#include <optional>
#include <string>
#include <vector>

#include "base/loan_selection.hpp"
#include "base/problem.hpp"
#include "store/database.hpp"

namespace app {

// Notes a problem for each row of DEDUCTIBLE of `period` (of every period
// when none) whose period is not in CPR or whose AMOUNT is not a number
// within bounds, not negative, booked to `decimals`.
void check_deductible(store::Database& db, const std::optional<std::string>& period, int decimals,
                      std::vector<Problem>& problems);

// Notes a problem for each row of SHORTFALL of the loans selected whose run
// is not in RUN, whose amounts are not numbers within bounds, not negative
// and booked to `decimals`, whose shorts exceed what was due, or whose due
// less short differs from what the run posted in each role (arrears A,
// interest I, capital K); and for each posting of arrears without its row.
void check_shortfalls(store::Database& db, const Selection& selection, int decimals,
                      std::vector<Problem>& problems);

}  // namespace app
