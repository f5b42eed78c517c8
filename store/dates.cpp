/*
 * Converts between ISO text and day numbers, with day 0 and the empty text standing for each other
 * in both directions.
 */
#include "dates.hpp"

#include <fmt/format.h>

namespace store {
namespace {
bool digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
// Needs digits() to have passed first, as nothing is checked here; "2024" builds up as 2, 20, 202,
// 2024.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}
}  // namespace

std::optional<host::Date> parse_iso_date(std::string_view text) {
  if (text.empty()) return host::Date{0};
  // The exact length keeps the fixed offsets below in range.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const std::string_view y = text.substr(0, 4);
  const std::string_view m = text.substr(5, 2);
  const std::string_view d = text.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return std::nullopt;
  const int year = number(y);
  const int month = number(m);
  const int day = number(d);
  // Four digits admit year 0000, refused here before valid_date is asked.
  if (year < 1 || !host::valid_date(year, month, day)) return std::nullopt;
  return static_cast<host::Date>(host::day_number(year, month, day));
}

std::string iso_date(host::Date day) {
  if (day == 0) return {};
  const host::CivilDate c = host::civil_date(day);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

}  // namespace store
