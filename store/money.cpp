#include "money.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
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
  if (e == std::string_view::npos) return amount;
  // At most 17 significant digits, one more for a carry.
  char digits[24];
  std::size_t count = 0;
  for (const char c : s.substr(0, e)) {
    if (c != '.') digits[count++] = c;
  }
  std::string_view exponent_text = s.substr(e + 1);
  const bool exponent_negative = !exponent_text.empty() && exponent_text.front() == '-';
  if (!exponent_text.empty() && (exponent_text.front() == '-' || exponent_text.front() == '+')) {
    exponent_text.remove_prefix(1);
  }
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (exponent_negative) exponent = -exponent;
  // The digits are 0.d1d2d3... times 10^(exponent + 1); keep those down to
  // the last decimal place.
  const long keep = static_cast<long>(exponent) + 1 + decimals;
  if (keep >= static_cast<long>(count)) return amount;  // already that exact
  const bool round_up = keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5';
  // The kept digits, in place, "0" when none is kept, then the carry.
  char kept[32];
  std::size_t size = keep > 0 ? static_cast<std::size_t>(keep) : 0;
  std::copy(digits, digits + size, kept + 1);
  if (size == 0) kept[1 + size++] = '0';
  char* first = kept + 1;
  if (round_up) {
    std::size_t i = size;
    while (i > 0 && first[i - 1] == '9') first[--i] = '0';
    if (i == 0) {
      *--first = '1';
      ++size;
    } else {
      ++first[i - 1];
    }
  }
  // kept × 10^-decimals, read as the nearest real.
  char* end = first + size;
  *end++ = 'e';
  *end++ = '-';
  end = std::to_chars(end, kept + sizeof kept, decimals).ptr;
  double result = 0.0;
  std::from_chars(first, end, result);
  return std::signbit(amount) ? -result : result;
}

Money Money::book(double amount, int decimals) { return booked(store::book(amount, decimals), decimals); }

Money Money::booked(double amount, int decimals) {
  require_decimals(decimals);
  const double scaled = amount * power_of_ten(decimals);
  // 2^63: the first real past the largest 64-bit integer.
  constexpr double kPastLargest = 9223372036854775808.0;
  if (!(std::fabs(scaled) < kPastLargest)) {
    throw std::out_of_range(fmt::format("the amount {} has no whole number of minor units at {} decimals", amount,
                                        decimals));
  }
  return of_minor_units(std::llround(scaled), decimals);
}

Money Money::of_minor_units(std::int64_t minor, int decimals) {
  require_decimals(decimals);
  return {minor, decimals};
}

void Money::require_decimals(int decimals) {
  if (decimals < 0 || decimals > kMaxDecimals) {
    throw std::logic_error(fmt::format("money has 0 to {} decimals, not {}", kMaxDecimals, decimals));
  }
}

double Money::real() const {
  // One correctly rounded division: the nearest real to the decimal value.
  return static_cast<double>(minor_) / power_of_ten(decimals_);
}

std::string Money::text() const {
  std::string out;
  append_text(out);
  return out;
}

void Money::append_text(std::string& out) const {
  const bool negative = minor_ < 0;
  const unsigned long long magnitude =
      negative ? -static_cast<unsigned long long>(minor_) : static_cast<unsigned long long>(minor_);
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, magnitude);
  const auto count = static_cast<std::size_t>(written.ptr - digits);
  const auto places = static_cast<std::size_t>(decimals_);
  if (negative) out += '-';
  if (count <= places) {
    out += '0';
    if (places > 0) out += '.';
    out.append(places - count, '0');
    out.append(digits, count);
    return;
  }
  out.append(digits, count - places);
  if (places > 0) {
    out += '.';
    out.append(digits + (count - places), places);
  }
}

void Money::require_same_decimals(const Money& other, const char* what) const {
  if (decimals_ != other.decimals_) {
    throw std::logic_error(fmt::format("{} amounts of {} and of {} decimals", what, decimals_, other.decimals_));
  }
}

Money& Money::operator+=(const Money& other) {
  require_same_decimals(other, "adding");
  std::int64_t sum = 0;
  if (__builtin_add_overflow(minor_, other.minor_, &sum)) throw std::overflow_error("a sum of money overflows");
  minor_ = sum;
  return *this;
}

Money& Money::operator-=(const Money& other) {
  require_same_decimals(other, "subtracting");
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(minor_, other.minor_, &difference)) {
    throw std::overflow_error("a difference of money overflows");
  }
  minor_ = difference;
  return *this;
}

int Money::compare(const Money& other) const {
  require_same_decimals(other, "comparing");
  return minor_ < other.minor_ ? -1 : minor_ > other.minor_ ? 1 : 0;
}

}  // namespace store
