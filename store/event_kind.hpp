#pragma once
// The kinds of a loan's events between payrolls (EVT.KIND), as they are
// stored: a hold of one period, in which nothing is deducted from the loan,
// a write-off of the balance left on a date, which closes the loan, and a
// change of the rate the installments are computed at from a period on.
#include <string_view>

namespace store {

inline constexpr std::string_view kHoldEvent = "hold";
inline constexpr std::string_view kWriteOffEvent = "write-off";
inline constexpr std::string_view kRateEvent = "rate";

}  // namespace store
