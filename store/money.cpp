#include "money.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace store {
namespace {

double power_of_ten(int decimals) {
  double p = 1.0;
  for (int i = 0; i < decimals; ++i) p *= 10.0;
  return p;
}

}  // namespace

double book(double amount, int decimals) {
  if (!std::isfinite(amount) || amount == 0.0) return amount;
  // Shortest round-trip text in scientific form: d.ddddde±XX.
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, std::fabs(amount), std::chars_format::scientific);
  if (written.ec != std::errc{}) return amount;
  const std::string_view s(text, static_cast<std::size_t>(written.ptr - text));
  const std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  // The digits are 0.d1d2d3... times 10^(exponent + 1); keep those down to
  // the last decimal place.
  const long keep = static_cast<long>(exponent) + 1 + decimals;
  if (keep >= static_cast<long>(digits.size())) return amount;  // already that exact
  std::string kept;
  if (keep > 0) kept = digits.substr(0, static_cast<std::size_t>(keep));
  const bool round_up = keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5';
  if (kept.empty()) kept = "0";
  if (round_up) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[i - 1];
    }
  }
  const std::string decimal = kept + "e-" + std::to_string(decimals);
  double result = 0.0;
  std::from_chars(decimal.data(), decimal.data() + decimal.size(), result);
  return std::signbit(amount) ? -result : result;
}

std::int64_t minor_units(double booked, int decimals) {
  return std::llround(booked * power_of_ten(decimals));
}

double from_minor_units(std::int64_t minor, int decimals) {
  // One correctly rounded division: the nearest real to the decimal value.
  return static_cast<double>(minor) / power_of_ten(decimals);
}

std::string format_minor_units(std::int64_t minor, int decimals) {
  const bool negative = minor < 0;
  std::string digits = std::to_string(negative ? -static_cast<unsigned long long>(minor)
                                               : static_cast<unsigned long long>(minor));
  const auto places = static_cast<std::size_t>(decimals);
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  if (places > 0) digits.insert(digits.size() - places, ".");
  return negative ? "-" + digits : digits;
}

}  // namespace store
