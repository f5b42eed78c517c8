#pragma once
// The range of each kind of real the program reads from the database. The
// bounds lie far beyond any payroll, so a value past them is a typing error
// or a damaged record, and a run on it would store infinities.
#include <optional>
#include <string>

namespace app {

enum class Quantity {
  amount,  // money: |x| < 10^13
  rate,    // percent: |x| <= 10^4
  days,    // a whole number of days, 1 to 2^31 - 1
};

inline constexpr double kAmountBound = 1e13;
inline constexpr double kRateBound = 1e4;

// What is wrong with `value` as a quantity of this kind, for a problem list;
// nothing when it is within bounds.
std::optional<std::string> out_of_bounds(double value, Quantity quantity);

}  // namespace app
