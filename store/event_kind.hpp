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
// A prepayment of capital on a date, outside the payroll: the stored
// installment stays and the loan ends sooner, or it is recomputed on the
// balance left over the installments left and the loan ends when it would.
inline constexpr std::string_view kPayTermEvent = "pay-term";
inline constexpr std::string_view kPayInstallmentEvent = "pay-installment";
// A top-up lent on a date: added to the balance, the installment recomputed.
inline constexpr std::string_view kLendEvent = "lend";

}  // namespace store
