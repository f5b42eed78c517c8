#pragma once
// Amounts as the ledger books them: to the currency's decimals, rounded half
// away from zero on the decimal value a real stands for.
#include <cstdint>
#include <string>

namespace store {

// Decimals a currency may have; beyond 4 the whole minor units of the largest
// amounts accepted would not fit 64 bits.
inline constexpr int kMaxDecimals = 4;

// The amount rounded to `decimals` places, half away from zero, on its
// shortest decimal text: 1.005 books as 1.01 although the real is a little
// below it. Values that are not finite come back as they are.
double book(double amount, int decimals);

// A booked amount as whole minor units (cents for 2 decimals), so that sums
// add up exactly.
std::int64_t minor_units(double booked, int decimals);
double from_minor_units(std::int64_t minor, int decimals);
// "1234.50" for 123450 at 2 decimals; "-3" for -3 at 0.
std::string format_minor_units(std::int64_t minor, int decimals);
inline std::string format_money(double booked, int decimals) {
  return format_minor_units(minor_units(booked, decimals), decimals);
}

}  // namespace store

// The program books money as the stores do.
namespace app {
using store::book;
using store::format_minor_units;
using store::format_money;
using store::from_minor_units;
using store::kMaxDecimals;
using store::minor_units;
}  // namespace app
