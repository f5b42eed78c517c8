#pragma once
// What settles a loan on a day: its balance then, and the interest of the
// period running on that day, up to it.
#include <cstdint>
#include <optional>
#include <string>

#include "report/report.hpp"
#include "report/schedule.hpp"

namespace app {

// The interest of the period running on the day, pro rata: `balance` × `rate`
// % × `elapsed` / `days`, booked. The period is the stretch the module charges
// one period's interest for at its end: from the end of the loan's last period
// that charged interest (else of the period before its first) to the end of
// the next that will. Days before the loan's start are not counted.
struct AccruedInterest {
  std::int64_t balance = 0;  // minor units the module charges the interest on
  double rate = 0;           // percent per period, as the module uses it
  int elapsed = 0;           // days of the period up to and including the day
  int days = 0;              // days of the period
  host::Date period_end = 0;
  bool projected = false;  // the period is still to settle
  std::int64_t interest = 0;
};

struct Payoff {
  host::Date day = 0;
  std::int64_t amount = 0;  // the balance
  // The end of the period the amount is the balance after: the last period
  // projected that ends by then, else the last closed run that booked capital
  // for the loan by then.
  std::optional<host::Date> after;
  bool projected = false;  // `after` is a period still to settle
  // None when no interest runs: the loan is paid off or not started by then,
  // or no period after the day charges any.
  std::optional<AccruedInterest> accrued;
  [[nodiscard]] std::int64_t interest() const { return accrued ? accrued->interest : 0; }
  [[nodiscard]] std::int64_t total() const { return amount + interest(); }
};

// The balance after the last period of `schedule` ending on or before `day`
// (projected up to then); where none ends by then, the balance as the closed
// runs of periods ending by then left it: MONTO before anything was booked,
// so before the loan's start. The interest from the closed periods and the
// projected ones, those past the day too (ScheduleOptions::to_next_charge).
Payoff payoff(const Schedule& schedule, host::Date day);
std::string render(const Payoff& payoff, const Schedule& schedule, Format format);

}  // namespace app
