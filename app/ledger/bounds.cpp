/*
 * Checks a real against the range of its kind and answers with the end of a sentence that the
 * caller starts with the value.
 */
#include "ledger/bounds.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace app {

std::optional<std::string> out_of_bounds(double value, Quantity quantity) {
  if (!std::isfinite(value)) return "is not a finite number";
  switch (quantity) {
    case Quantity::amount:
      // The amount bound itself is refused, while a rate of exactly 10^4 passes.
      if (!(std::fabs(value) < kAmountBound)) return "is not an amount: amounts lie below 10^13 in absolute value";
      break;
    case Quantity::rate:
      if (!(std::fabs(value) <= kRateBound)) return "is not a rate: rates lie within -10^4 and 10^4 percent";
      break;
    case Quantity::days:
      // Comparing with floor refuses fractions: 30.5 fails, 30 passes.
      if (value != std::floor(value) || value < 1 || value > std::numeric_limits<std::int32_t>::max()) {
        return "must be a whole number of days greater than 0";
      }
      break;
  }
  return std::nullopt;
}

}  // namespace app
