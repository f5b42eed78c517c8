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
#include "report/report.hpp"
#include "run/module.hpp"
#include "store/database.hpp"

namespace app {

struct ScheduleOptions {
  std::string loan;
  std::optional<std::string> payroll;  // TNM_ID; see pick_payroll
  std::optional<int> periods;          // at most this many
  std::optional<host::Date> until;     // periods ending on or before it
  // With `until`: the periods after it too, up to the first in which the
  // module charges interest (Schedule::beyond).
  bool to_next_charge = false;
};

struct ScheduleRow {
  std::string period;  // CPR.ID; '' for a period past those in CPR
  host::Date starts_after = 0;  // the end of the period before it, of its payroll type
  host::Date end = 0;
  std::optional<bool> due;  // unknown when the loan had no rate to compute with
  // Booked, in minor units; installment = interest + capital, what the
  // period deducts.
  std::int64_t installment = 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  std::int64_t balance = 0;  // after the period is closed
  // The module charged interest, at `rate` (percent per period, MSP.TASA as
  // it wrote it back), on the balance before the period (balance + capital).
  bool charged = false;
  double rate = 0;
  bool held = false;  // the loan is held there: nothing is deducted
};

// A closed, deducted period of the loan as its run's result has it.
struct ClosedPeriod {
  host::Date starts_after = 0;  // the end of the period before it, of its payroll type
  host::Date end = 0;
  bool charged = false;  // the call wrote the rate back, having charged interest at it
  double rate = 0;       // RESULT.TASA
  std::int64_t balance = 0;  // RESULT.BALANCE, before the run, minor units
};

// The capital one closed run booked for the loan.
struct ClosedBooking {
  host::Date end = 0;  // of the run's period
  double capital = 0;
};

struct Schedule {
  std::string loan;
  std::string payroll;
  int decimals = 2;
  double amount = 0;                 // MSP.MONTO
  std::optional<host::Date> starts;  // MSP.F_INICIO
  std::int64_t start = 0;            // the balance it starts from
  std::vector<ClosedBooking> booked; // in the order the periods end
  // The end of the period whose closed run brought the balance to 0.
  std::optional<host::Date> paid_off_on;
  std::vector<ClosedPeriod> closed;  // in the order the periods end
  std::optional<host::Date> written_off_on;
  std::vector<ScheduleRow> rows;
  std::vector<ScheduleRow> beyond;   // see ScheduleOptions::to_next_charge
  bool paid_off = false;
  bool cut_short = false;  // ended before the loan was paid off, unasked
  std::string stopped;     // why it ends
};

// Periods projected so long as neither --periods nor --until bounds them.
inline constexpr int kMaxProjectedPeriods = 3000;

// The payroll type a loan is projected on: `given` when there is one (it must
// be in TNM, and be the loan's own when the loan has one); else the loan's
// (loan_payroll, payroll.hpp); else the type of the period the loan was last
// settled in. Bad input when none of these decides.
std::string pick_payroll(store::Database& db, const std::string& loan, const std::optional<std::string>& given);

// The future periods: those left to settle for the loan (copy_loan,
// loan_copy.hpp: the CPR rows of its payroll type that end after that type's
// last closed period, from the first ending on or after the loan's start),
// then the payroll calendar continued (period_calendar.hpp), none ending
// before that start; until the loan is paid off, `periods` periods, or the
// last period ending on or before `until`. It stops early, saying why, once a
// period that was due posts no capital (none after it would), or after
// kMaxProjectedPeriods. Throws Failure as settle does (bad input for an
// unknown loan, or records that fail the checks).
Schedule project(store::Database& db, const Module& module, const ScheduleOptions& options);
// The same inside the caller's read transaction of `db`, left open: a report
// that projects loan after loan sees one state of the database throughout.
Schedule project_within(store::Database& db, const Module& module, const ScheduleOptions& options);

std::string render(const Schedule& schedule, Format format);

}  // namespace app
