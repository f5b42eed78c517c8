#pragma once
// The postings of closed runs, which the outstanding balance of a loan adds up.
#include <vector>

#include "base/loan_selection.hpp"
#include "base/problem.hpp"
#include "store/database.hpp"

namespace app {

// Notes a problem for each entry in TAB_N of a closed run, for one of the
// loans selected, whose BOOKED is not an amount within bounds (bounds.hpp).
void check_posted_amounts(store::Database& db, const Selection& selection, std::vector<Problem>& problems);

}  // namespace app
