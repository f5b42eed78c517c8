/*
 * Builds the wording for bad records: one part lays out a list of problems, the others turn a
 * stored value or the key of a currency row into text for such a list. How a value is shown
 * depends on its storage type, and reals go through a formatter of their own.
 */
#include "base/problem.hpp"

#include <fmt/format.h>

#include <cmath>

namespace app {

std::string describe(const std::vector<Problem>& problems) {
  std::string out;
  for (const Problem& p : problems) {
    out += "  " + p.table;
    if (!p.key.empty()) out += fmt::format(" '{}'", p.key);
    out += ":";
    if (!p.column.empty()) out += " " + p.column;
    if (!p.value.empty()) out += " = " + p.value;
    out += " " + p.what + "\n";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string stored_text(const store::Stmt& s, int col, store::Type type) {
  switch (type) {
    case store::Type::null:
      return "NULL";
    case store::Type::integer:
      return s.text(col);
    case store::Type::real:
      return real_text(s.real(col));
    case store::Type::blob:
      return fmt::format("a blob of {} bytes", s.text(col).size());
    default: {
      std::string t = s.text(col);
      // 61 bytes become 57 and three dots, 60 in all; exactly 60 stay whole.
      if (t.size() > 60) t = t.substr(0, 57) + "...";
      return fmt::format("'{}'", t);
    }
  }
}

// SQLite's own text of a real.
std::string real_text(double v) {
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  if (std::isnan(v)) return "NaN";
  std::string t = fmt::format("{:.15g}", v);
  const std::size_t e = t.find('e');
  const std::string_view mantissa = std::string_view(t).substr(0, e);
  // Infinities and NaN have returned by now. 1e+308 has the mantissa 1, so .0 goes in before the
  // e; 25 has no exponent and gets it at the end.
  if (mantissa.find('.') == std::string_view::npos) t.insert(e == std::string::npos ? t.size() : e, ".0");
  return t;
}

std::string currency_row_key(std::string_view entry, std::int64_t id, std::string_view currency) {
  return fmt::format("{} {} (ORIGEN '{}')", entry, id, currency);
}

}  // namespace app
