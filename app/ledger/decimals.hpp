#pragma once
// The number of decimals money is booked to: the host setting
// "pgdta:Decimals" (SETTING, for all concepts), 2 when it is not set.
#include <vector>

#include "base/problem.hpp"
#include "store/database.hpp"

namespace app {

inline constexpr const char* kDecimalsSetting = "pgdta:Decimals";
inline constexpr int kDefaultDecimals = 2;

// A value that is not a whole number from 0 to kMaxDecimals is a problem, and
// so is one other than the decimals a run with postings was booked with
// (RUN.DECIMALS; a run from before that column is taken as booked with the
// setting).
int money_decimals(store::Database& db, std::vector<Problem>& problems);

}  // namespace app
