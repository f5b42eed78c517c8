/*
 * Joins a statement's closed deductions and a schedule's projected ones into one row list and has
 * it drawn as a chart. loan_course() copies the schedule's heading first, then appends booked rows
 * before projected ones, so that the count of booked rows also marks where the projection begins.
 */
#include "report/loan_chart.hpp"

#include "report/svg_chart.hpp"
#include "store/dates.hpp"

namespace app {

LoanCourse loan_course(const Statement& statement, const Schedule& schedule) {
  LoanCourse course;
  Schedule& drawn = course.drawn;
  drawn.loan = schedule.loan;
  drawn.payroll = schedule.payroll;
  drawn.decimals = schedule.decimals;
  drawn.starts = schedule.starts;
  drawn.paid_off = schedule.paid_off;
  drawn.stopped = schedule.stopped;
  drawn.start = schedule.start;
  std::optional<host::Date> before;  // the end of the row before
  for (const StatementLine& l : statement.lines) {
    if (l.event != 0 || !l.closed || l.interest + l.capital == 0 || !l.balance_after) continue;
    ScheduleRow row;
    row.period = l.period;
    row.end = store::parse_iso_date(l.period_end).value_or(0);
    // A bar begins where the last kept one ended, even across lines passed over. The first begins
    // the day before the loan's start, or the day before its own end if no start is known.
    row.starts_after = before.value_or(schedule.starts.value_or(row.end) - 1);
    row.due = true;
    row.installment = l.interest + l.capital;
    row.interest = l.interest;
    row.capital = l.capital;
    row.balance = *l.balance_after;
    before = row.end;
    drawn.rows.push_back(row);
  }
  course.booked = drawn.rows.size();
  // The balance the first bar starts from: the amount lent, when closed runs
  // deducted before.
  if (course.booked > 0) drawn.start = statement.amount;
  for (const ScheduleRow& r : schedule.rows) {
    if (r.installment == 0) continue;
    drawn.rows.push_back(r);
  }
  return course;
}

std::string loan_chart(const Statement& statement, const Schedule& schedule) {
  const LoanCourse course = loan_course(statement, schedule);
  return schedule_chart(course.drawn, course.booked);
}

}  // namespace app
