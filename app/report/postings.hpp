#pragma once
// A period's deductions totalled by concept code, as a payroll hands them to
// accounting: the period's closed run, or, while it has none, the run a close
// would close, shown with its state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/report.hpp"
#include "store/database.hpp"

namespace app {

struct CodeTotal {
  std::string code;  // TAB_N.CODIGO
  std::string role;  // "interest", "capital", or TAB_N.ROLE as stored
  std::int64_t loans = 0;
  std::int64_t amount = 0;  // booked, in minor units
};

struct PeriodPostings {
  std::string period;
  std::string payroll;
  std::string end;  // ISO
  std::int64_t run = 0;
  std::string type;
  // "closed", "skipped" (closed, posts nothing), "open" (not closed: its
  // postings do not count yet) or "recompute" (type C: never closed, posts
  // nothing).
  std::string state;
  std::string closed_at;
  int decimals = 2;
  std::vector<CodeTotal> codes;  // by code, then role
  std::int64_t loans = 0;        // loans with a posting in the run
};

// Bad input for a period not in CPR, or one without a run.
PeriodPostings period_postings(store::Database& db, const std::string& period);

std::string render(const PeriodPostings& postings, Format format);

}  // namespace app
