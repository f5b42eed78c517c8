#pragma once
// Every period with its runs, and per payroll type the next step that settle
// or close would accept, as the order rules themselves answer it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/report.hpp"
#include "store/database.hpp"

namespace app {

struct RunSummary {
  std::int64_t id = 0;
  std::string type;
  std::string settled_at;
  std::string closed_at;  // '' when open, or closed by a layout before version 3
  bool closed = false;
  std::string settled_by;  // who settled it, closed it; '' when not known
  std::string closed_by;
  std::int64_t loans = 0;
  // An open run: how many loans of the period's payroll type it lacks.
  std::optional<std::int64_t> missing;
  std::int64_t interest = 0;  // booked, minor units
  std::int64_t capital = 0;
};

struct PeriodSummary {
  std::string id;
  std::string payroll;  // TNM_ID
  std::string end;      // ISO
  std::string state;    // closed, skipped, settled, not settled, passed over
  std::vector<RunSummary> runs;
};

// The next step of one payroll type: its earliest period that is neither
// closed, skipped nor passed over, and what to do with it.
struct NextStep {
  std::string payroll;
  std::optional<std::string> period;
  std::string action;  // "settle" or "close", accepted now; empty when neither is
  std::string step;    // what to do, or what stands in the way
};

struct PeriodsReport {
  int decimals = 2;
  std::vector<PeriodSummary> periods;  // in the order they end
  std::vector<NextStep> next;          // per payroll type, by TNM_ID
};

PeriodsReport period_summaries(store::Database& db);

std::string render(const PeriodsReport& report, Format format);

}  // namespace app
