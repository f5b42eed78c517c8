#pragma once
// The postings of closed runs, which the outstanding balance of a loan adds up.
#include <vector>

#include "store/database.hpp"
#include "load.hpp"

namespace app {

// Notes a problem for each entry in TAB_N of a closed run, for one of `loans`,
// whose VALOR is not an amount within bounds (bounds.hpp).
void check_posted_amounts(store::Database& db, const std::vector<Loan>& loans, std::vector<Problem>& problems);

}  // namespace app
