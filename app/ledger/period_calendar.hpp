#pragma once
// The payroll calendar continued past the periods in CPR.
#include <optional>

#include "host/runtime.hpp"

namespace app {

// The end of the period after the one ending on `after`, for a payroll type
// of `days` days: 30, the last day of each month; 15, the 15th and the last
// day of each month; any other whole number, that many days later. None for
// a length that is not a whole number of days from 1 to 366.
std::optional<host::Date> next_period_end(host::Date after, double days);

// The end of the period before the one ending on `end`, by the same
// calendar: 30, the last day of the month before; 15, the 15th of the month
// after its 15th, else the last day of the month before; any other length,
// that many days earlier.
std::optional<host::Date> previous_period_end(host::Date end, double days);

}  // namespace app
