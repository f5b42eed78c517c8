#pragma once
// The kinds of a loan's events between payrolls (EVT.KIND), as they are
// stored: a hold of one period, in which nothing is deducted from the loan,
// and a write-off of the balance left on a date, which closes the loan.
#include <string_view>

namespace store {

inline constexpr std::string_view kHoldEvent = "hold";
inline constexpr std::string_view kWriteOffEvent = "write-off";

}  // namespace store
