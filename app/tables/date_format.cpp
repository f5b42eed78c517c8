/*
 * Turns dates between the ISO form and the other written forms, both ways driven by the one table
 * kLayouts: a separator and the order of day, month and year. Reading cuts the text at the
 * separator, rebuilds it as ISO and has store::parse_iso_date judge whether the date exists;
 * writing has the ISO text judged first and then only rearranges its parts. A form added to
 * DateFormat needs its row in kLayouts, or layout_of treats it as ISO.
 */
#include "tables/date_format.hpp"

#include <fmt/format.h>

#include <array>

#include "host/text.hpp"
#include "store/dates.hpp"

namespace app {
namespace {

struct Layout {
  DateFormat format;
  const char* name;
  char separator;
  std::array<char, 3> order;  // 'D', 'M', 'Y' in the order written
};

constexpr std::array<Layout, 5> kLayouts{{
    {DateFormat::iso, "YYYY-MM-DD", '-', {'Y', 'M', 'D'}},
    {DateFormat::day_month_year_slash, "DD/MM/YYYY", '/', {'D', 'M', 'Y'}},
    {DateFormat::month_day_year_slash, "MM/DD/YYYY", '/', {'M', 'D', 'Y'}},
    {DateFormat::day_month_year_dash, "DD-MM-YYYY", '-', {'D', 'M', 'Y'}},
    {DateFormat::day_month_year_dot, "DD.MM.YYYY", '.', {'D', 'M', 'Y'}},
}};

const Layout& layout_of(DateFormat format) {
  for (const Layout& l : kLayouts) {
    if (l.format == format) return l;
  }
  return kLayouts.front();
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // An empty piece is refused here, so 1//2024 does not pass as a date without a month.
  return !s.empty();
}

}  // namespace

std::optional<DateFormat> date_format_named(std::string_view name) {
  const std::string n = host::upper(name);
  for (const Layout& l : kLayouts) {
    if (n == l.name) return l.format;
  }
  return std::nullopt;
}

const char* date_format_name(DateFormat format) { return layout_of(format).name; }

std::optional<std::string> iso_date_from(std::string_view text, DateFormat format) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(first, text.find_last_not_of(' ') - first + 1);
  const Layout& layout = layout_of(format);
  std::string_view year;
  std::string_view month;
  std::string_view day;
  for (std::size_t part = 0; part < 3; ++part) {
    // The last part takes whatever is left, so a further separator ends up in it and fails
    // all_digits: 1/2/2024/5 is refused.
    const std::size_t end = part < 2 ? rest.find(layout.separator) : rest.size();
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view piece = rest.substr(0, end);
    rest.remove_prefix(part < 2 ? end + 1 : end);
    const char field = layout.order[part];
    if (!all_digits(piece) || (field == 'Y' ? piece.size() != 4 : piece.size() > 2)) return std::nullopt;
    (field == 'Y' ? year : field == 'M' ? month : day) = piece;
  }
  // For 5/3/2024 read as day, month, year this pads to 2024-03-05.
  const std::string iso = fmt::format("{}-{:0>2}-{:0>2}", year, month, day);
  const std::optional<host::Date> parsed = store::parse_iso_date(iso);
  if (!parsed || *parsed == 0) return std::nullopt;
  return iso;
}

std::optional<std::string> iso_date_to(std::string_view iso, DateFormat format) {
  const std::optional<host::Date> day = store::parse_iso_date(iso);
  if (!day || *day == 0) return std::nullopt;
  const Layout& layout = layout_of(format);
  // These offsets hold only for the full YYYY-MM-DD shape, so the text parse_iso_date accepts must
  // have it.
  const std::string y(iso.substr(0, 4));
  const std::string m(iso.substr(5, 2));
  const std::string d(iso.substr(8, 2));
  std::string out;
  for (char field : layout.order) {
    if (!out.empty()) out += layout.separator;
    out += field == 'Y' ? y : field == 'M' ? m : d;
  }
  return out;
}

}  // namespace app
