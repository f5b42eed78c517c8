#pragma once
// Every loan's balance on a day, what was booked of it by then, its next
// deduction and its maturity, read loan by loan so that no payroll is held in
// memory whole.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/runtime.hpp"
#include "run/module.hpp"
#include "store/database.hpp"

namespace app {

struct BalancesOptions {
  host::Date as_of = 0;
  // Projects each loan through the module (report/schedule.hpp) for its next
  // deduction and its maturity; without it, those are left out.
  const Module* module = nullptr;
};

// Amounts booked, in minor units.
struct LoanBalance {
  std::string employee;
  std::string loan;
  std::optional<std::string> payroll;     // the loan's payroll type (ledger/payroll.hpp)
  std::optional<std::string> parameters;  // MSP.CMP_ID
  std::int64_t amount = 0;                // MONTO
  std::int64_t balance = 0;    // MONTO less the booked capital of closed runs of periods ending by as_of
  std::int64_t interest = 0;   // booked interest of those runs
  std::int64_t capital = 0;    // booked capital of those runs
  std::int64_t arrears = 0;    // arrears of interest owed after those runs (ledger/arrears.hpp)
  // The first period of the loan ending after as_of in which it is deducted:
  // a closed run's deduction when that period is closed, else the
  // projection's. None for a loan paid off by as_of, or when not projected.
  std::optional<host::Date> next_on;
  std::int64_t next = 0;
  bool next_projected = false;
  // The end of the period of its last installment: projected, or the period
  // whose closed run paid it off. None when not projected, or when the
  // projection does not pay it off.
  std::optional<host::Date> maturity;
};

struct BalancesHead {
  host::Date as_of = 0;
  int decimals = 2;
  bool projected = false;
};

// Hands each loan to `row`, by employee and loan, inside one read
// transaction; `begin` first. Throws Failure as `schedule` does for a loan
// that cannot be projected.
void read_balances(store::Database& db, const BalancesOptions& options,
                   const std::function<void(const BalancesHead&)>& begin,
                   const std::function<void(const LoanBalance&)>& row);

}  // namespace app
