#pragma once
// A loan projected period by period from where it stands: each future period
// settled and closed through the module on a copy of the loan in memory,
// exactly as settle and close would do it on the database, which is left as
// it is.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/runtime.hpp"
#include "store/database.hpp"
#include "module.hpp"
#include "report.hpp"

namespace app {

struct ScheduleOptions {
  std::string loan;
  std::optional<std::string> payroll;  // TNM_ID; see pick_payroll
  std::optional<int> periods;          // at most this many
  std::optional<host::Date> until;     // periods ending on or before it
};

struct ScheduleRow {
  std::string period;  // CPR.ID; '' for a period past those in CPR
  host::Date end = 0;
  std::optional<bool> due;  // unknown when the loan had no rate to compute with
  // Booked, in minor units; installment = interest + capital, what the
  // period deducts.
  std::int64_t installment = 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  std::int64_t balance = 0;  // after the period is closed
};

struct Schedule {
  std::string loan;
  std::string payroll;
  int decimals = 2;
  std::int64_t start = 0;  // the balance it starts from
  std::vector<ScheduleRow> rows;
  bool paid_off = false;
  bool cut_short = false;  // ended before the loan was paid off, unasked
  std::string stopped;     // why it ends
};

// Periods projected so long as neither --periods nor --until bounds them.
inline constexpr int kMaxProjectedPeriods = 3000;

// The payroll type a loan is projected on: `given` when there is one (it must
// be in TNM); else the type of the period the loan was last settled in; else
// the only row of TNM. Bad input when none of these decides.
std::string pick_payroll(store::Database& db, const std::string& loan, const std::optional<std::string>& given);

// The future periods: the CPR rows of the payroll type that end after the
// last closed period, then the payroll calendar continued
// (period_calendar.hpp); until the loan is paid off, `periods` periods, or
// the last period ending on or before `until`. It stops early, saying why,
// once a period that was due posts no capital (none after it would), or after
// kMaxProjectedPeriods. Throws Failure as settle does (bad input for an
// unknown loan, or records that fail the checks).
Schedule project(store::Database& db, const Module& module, const ScheduleOptions& options);

std::string render(const Schedule& schedule, Format format);

}  // namespace app
