#pragma once
// Every period with its runs, and which period comes next under the order
// rules.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "report.hpp"

namespace app {

struct RunSummary {
  std::int64_t id = 0;
  std::string type;
  std::string settled_at;
  std::string closed_at;  // '' when open, or closed by a layout before version 3
  bool closed = false;
  std::int64_t loans = 0;
  std::int64_t interest = 0;  // booked, minor units
  std::int64_t capital = 0;
};

struct PeriodSummary {
  std::string id;
  std::string payroll;  // TNM_ID
  std::string end;      // ISO
  std::string state;    // closed, settled, not settled, passed over
  std::vector<RunSummary> runs;
};

struct PeriodsReport {
  int decimals = 2;
  std::vector<PeriodSummary> periods;  // in the order they end
  std::optional<std::string> next;     // the period to settle or close next
  std::string next_step;               // what to do with it, or why there is none
};

PeriodsReport period_summaries(store::Database& db);

std::string render(const PeriodsReport& report, Format format);

}  // namespace app
