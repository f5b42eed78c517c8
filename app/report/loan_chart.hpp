#pragma once
// A loan's whole course in one picture: the deductions its closed runs made,
// then those projected, each split into interest and capital, under the
// balance they leave.
#include <cstddef>
#include <string>

#include "report/schedule.hpp"
#include "report/statement.hpp"

namespace app {

// The rows drawn: a bar for each deduction, the statement's closed runs that
// deducted first, then the periods of `schedule` that deduct. `booked` is
// how many of them the closed runs made.
struct LoanCourse {
  Schedule drawn;
  std::size_t booked = 0;
};
LoanCourse loan_course(const Statement& statement, const Schedule& schedule);

std::string loan_chart(const Statement& statement, const Schedule& schedule);

}  // namespace app
