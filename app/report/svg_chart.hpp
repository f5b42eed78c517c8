#pragma once
// A schedule drawn as an SVG picture a browser opens: the balance over time,
// and each installment split into its interest and capital.
#include <cstddef>
#include <string>

#include "report/schedule.hpp"

namespace app {

std::string schedule_chart(const Schedule& schedule);
// The same with the first `booked` rows the deductions closed runs made:
// when there are both, the rows after them, projected, are drawn lighter,
// and the legend says so.
std::string schedule_chart(const Schedule& schedule, std::size_t booked);

}  // namespace app
