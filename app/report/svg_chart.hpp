#pragma once
// A schedule drawn as an SVG picture a browser opens: the balance over time,
// and each installment split into its interest and capital.
#include <string>

#include "report/schedule.hpp"

namespace app {

std::string schedule_chart(const Schedule& schedule);

}  // namespace app
