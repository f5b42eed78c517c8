#pragma once
// Short pay: what may be deducted from an employee in a period, all the
// employee's loans of it together (DEDUCTIBLE's row of the period, or
// --limit EMPLOYEE=AMOUNT, which wins over it), shared out over the loans in
// the order they started: first each loan's arrears of interest, then each
// loan's interest, then its capital. The module computes the whole
// installment; what is booked is what the limit leaves of it. What was not
// deducted is kept per run and loan in SHORTFALL: capital short stays in the
// balance, interest short is owed as arrears (ledger/arrears.hpp).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/loan_selection.hpp"
#include "store/database.hpp"
#include "store/money.hpp"

namespace app {

// What may be deducted from one employee in the period, and where it came
// from.
struct Limit {
  store::Money amount;
  bool given = false;                 // by --limit
  std::optional<store::Money> table;  // DEDUCTIBLE's amount, when it has a row
};
using Limits = std::map<std::string, Limit, std::less<>>;  // by EMPLEADO, trailing blanks aside

// The limits of the period's employees among the selected loans of
// `payroll`: DEDUCTIBLE's rows of the period (its rows were checked), then
// each of `given` (EMPLOYEE=AMOUNT) over them. Bad input, naming it, for a
// limit that is no such pair, no number, below 0, out of bounds or of more
// decimals than `decimals`; for an employee given twice or with no loan
// selected of the payroll; for an employee limited whose loans of the payroll
// are not all selected (the limit is of all of them); and for any limit
// given to a recompute run, which deducts nothing.
Limits period_limits(store::Database& db, const std::string& period, const std::string& payroll,
                     const Selection& selection, const std::vector<std::string>& given, int decimals,
                     bool recompute_run);

// What one loan owes in the period: its arrears, and the interest and
// capital of the installment the module computed, booked.
struct Claims {
  store::Money arrears;
  store::Money interest;
  store::Money capital;
};

// What is deducted of one loan's claims.
using Deducted = Claims;

// `claims` (one employee's loans, in the order they started) deducted up to
// `limit`, none limited without one.
std::vector<Deducted> share_out(const std::optional<store::Money>& limit, const std::vector<Claims>& claims);

// Whether anything was short, or arrears were recovered: then SHORTFALL
// keeps what was due and what was short.
bool worth_a_shortfall_row(const Claims& due, const Deducted& deducted);

// SHORTFALL's rows of one run.
class ShortfallWriter {
 public:
  ShortfallWriter(store::Database& db, std::int64_t run);
  void write(const std::string& loan, const Claims& due, const Deducted& deducted);
  void finish() { rows_->finish(); }

 private:
  std::unique_ptr<store::RowWriter> rows_;
  std::int64_t run_;
};

// The arrears of each loan before a run: those of its closed runs.
class ArrearsReader {
 public:
  ArrearsReader(store::Database& db, int decimals);
  store::Money owed(const std::string& loan);

 private:
  store::Stmt owed_;
  int decimals_;
  bool any_ = false;  // whether any closed run left a shortfall at all
};

}  // namespace app
