/*
 * Rewrites numbers between decimal comma and decimal point. Reading walks the text once from left
 * to right, copying what it accepts and giving up at the first thing out of place; writing only
 * swaps the mark. In "-1.234,56" the sign and 1 are copied, .234 adds 234 without its dot, and ,56
 * adds .56, which gives "-1234.56".
 */
#include "tables/decimal_comma.hpp"

#include <algorithm>

namespace app {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_from(std::string_view s, std::size_t i) {
  std::size_t k = i;
  while (k < s.size() && digit(s[k])) ++k;
  return k - i;
}

}  // namespace

std::optional<std::string> from_decimal_comma(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view s = text.substr(first, text.find_last_not_of(' ') - first + 1);
  std::string out;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') out += s[i++];

  // The whole part: plain digits, or groups of three after a first of one to three.
  const std::size_t lead = digits_from(s, i);
  if (lead == 0) return std::nullopt;
  out += s.substr(i, lead);
  i += lead;
  if (i < s.size() && s[i] == '.') {
    if (lead > 3 || s[i - lead] == '0') return std::nullopt;
    while (i < s.size() && s[i] == '.') {
      // Exactly three digits must follow each dot: 1.234 is read as 1234, while 1.23 and 1.2345
      // are refused.
      if (digits_from(s, i + 1) != 3) return std::nullopt;
      out += s.substr(i + 1, 3);
      i += 4;
    }
  }
  if (i < s.size() && s[i] == ',') {
    const std::size_t decimals = digits_from(s, i + 1);
    if (decimals == 0) return std::nullopt;
    out += '.';
    out += s.substr(i + 1, decimals);
    i += 1 + decimals;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    out += s[i++];
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    const std::size_t exponent = digits_from(s, i);
    if (exponent == 0) return std::nullopt;
    out += s.substr(i, exponent);
    i += exponent;
  }
  // Anything left over, such as a second comma or a dot after the decimals, refuses the whole
  // text.
  if (i != s.size()) return std::nullopt;
  return out;
}

std::string to_decimal_comma(std::string_view number) {
  std::string out(number);
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

}  // namespace app
