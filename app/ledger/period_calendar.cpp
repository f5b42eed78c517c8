/*
 * Steps from one period end to its neighbour with day-number arithmetic, treating lengths 30 and
 * 15 as month ends and mid-months and adding or subtracting any other length.
 */
#include "ledger/period_calendar.hpp"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

host::Date last_of_month(std::int64_t year, int month) {
  // The day before the next month's first, so February's length needs no table; December has to
  // roll into the next year.
  return static_cast<host::Date>(month == 12 ? host::day_number(year + 1, 1, 1) - 1
                                             : host::day_number(year, month + 1, 1) - 1);
}

}  // namespace

std::optional<host::Date> next_period_end(host::Date after, double days) {
  // The negated range also turns away NaN, which fails every comparison; the second test stops
  // 15.5.
  if (!(days >= 1 && days <= 366) || std::trunc(days) != days) return std::nullopt;
  const host::CivilDate c = host::civil_date(after);
  const std::int64_t next_year = c.month == 12 ? c.year + 1 : c.year;
  const int next_month = c.month == 12 ? 1 : c.month + 1;
  if (days == 30) {
    const host::Date end = last_of_month(c.year, c.month);
    // From 10 January this gives 31 January; from 31 January, whose month end isn't later, the end
    // of February.
    return end > after ? end : last_of_month(next_year, next_month);
  }
  if (days == 15) {
    const auto mid = static_cast<host::Date>(host::day_number(c.year, c.month, 15));
    if (mid > after) return mid;
    const host::Date end = last_of_month(c.year, c.month);
    // From 15 January the month end follows; from 31 January, 15 February.
    return end > after ? end : static_cast<host::Date>(host::day_number(next_year, next_month, 15));
  }
  return static_cast<host::Date>(after + static_cast<host::Date>(days));
}

std::optional<host::Date> previous_period_end(host::Date end, double days) {
  if (!(days >= 1 && days <= 366) || std::trunc(days) != days) return std::nullopt;
  const host::CivilDate c = host::civil_date(end);
  const auto month_before = static_cast<host::Date>(host::day_number(c.year, c.month, 1) - 1);
  if (days == 30) return month_before;
  if (days == 15) return c.day > 15 ? static_cast<host::Date>(host::day_number(c.year, c.month, 15)) : month_before;
  return static_cast<host::Date>(end - static_cast<host::Date>(days));
}

}  // namespace app
