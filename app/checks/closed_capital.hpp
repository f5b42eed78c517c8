#pragma once
// The booked capital kept per loan (CLOSED_CAPITAL) against the postings it
// stands for: a difference is damage, as nothing the program does leaves one.
#include <string>
#include <vector>

#include "store/database.hpp"

namespace app {

// One line for each loan, at most `limit`, whose kept booked capital of
// closed runs differs, in minor units of the money's decimals, from the sum
// of its closed runs' capital postings: the loan, the kept and the
// recomputed amounts. A last line counts those past the limit.
std::vector<std::string> closed_capital_differences(store::Database& db, int limit = 10);

}  // namespace app
