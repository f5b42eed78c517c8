#pragma once
// A run's report as its settle printed it, read back from what the run kept:
// its heading from RUN, each loan's result from RESULT, in the order settle
// takes the loans (by employee, then loan).
#include <cstdint>

#include "run/run_report.hpp"
#include "store/database.hpp"

namespace app {

// What the run kept does not say which unclosed run it replaced, whether it
// was settled in batches, nor the limits its command line gave (--limit):
// those notes of the heading are left out, and the employees it limited are
// those DEDUCTIBLE limits. A loan
// is `held` or `written off` where the period's events pass it over and its
// call posted and rewrote nothing. Bad input for a run that is not there.
RunReport stored_run_report(store::Database& db, std::int64_t run);

}  // namespace app
