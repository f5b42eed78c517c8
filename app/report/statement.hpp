#pragma once
// A loan's postings over all its runs, in the order of the periods, and its
// events on their dates, with the balance each closed run and write-off left.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/report.hpp"
#include "store/database.hpp"

namespace app {

struct StatementLine {
  std::int64_t run = 0;
  std::string period;
  std::string period_end;  // ISO
  std::string type;
  bool closed = false;
  std::int64_t interest = 0;  // booked, in minor units
  std::int64_t capital = 0;
  // MSP.CUOTA as the run's call left it (RESULT.CUOTA), booked: what the
  // module computed, not what was deducted; none without a result.
  std::optional<std::int64_t> computed_installment;
  // The rate the run settled the loan at (RESULT.TASA), percent per period.
  std::optional<double> rate;
  std::optional<std::int64_t> balance_after;  // closed runs only
  // A line of an event of the loan (ledger/events.hpp) has no run: its ID,
  // kind and reason, what a write-off took off the balance, and a rate
  // change's new rate.
  std::int64_t event = 0;
  std::string kind;
  std::string reason;
  std::int64_t written_off = 0;  // minor units
  double new_rate = 0;
  std::int64_t prepaid = 0;      // a prepayment's, minor units
  std::int64_t lent = 0;         // a top-up's, minor units
  // Short pay (ledger/short_pay.hpp), minor units: the arrears of interest
  // the run recovered (in the deduction, neither interest nor capital), what
  // it left short of the interest and the capital due, and the arrears owed
  // after it (closed runs only).
  std::int64_t arrears = 0;
  std::int64_t interest_short = 0;
  std::int64_t capital_short = 0;
  std::optional<std::int64_t> arrears_after;
};

struct Statement {
  std::string loan;
  std::string employee;
  int decimals = 2;
  std::int64_t amount = 0;   // minor units
  std::int64_t balance = 0;  // after every closed run
  std::int64_t arrears = 0;  // owed after every closed run: interest short less arrears recovered
  std::vector<StatementLine> lines;
};

// Bad input when there is no such loan.
Statement loan_statement(store::Database& db, const std::string& loan);

std::string render(const Statement& statement, Format format);

}  // namespace app
