/*
 * Reads the number of money decimals from a setting, using the default when it is absent or NULL,
 * and reports a bad value as a problem while still returning a usable number.
 */
#include "decimals.hpp"

#include <fmt/format.h>

#include <charconv>
#include <string>

#include "host/text.hpp"
#include "store/money.hpp"

namespace app {

using store::kMaxDecimals;

int money_decimals(store::Database& db, std::vector<Problem>& problems) {
  store::Stmt s = db.prepare("SELECT VALUE FROM SETTING WHERE NAME = ?1 AND CONCEPT = ''");
  s.bind(1, kDecimalsSetting);
  if (!s.step() || s.is_null(0)) return kDefaultDecimals;
  const std::string text = s.text(0);
  const std::string_view trimmed = host::rtrim(text);
  int decimals = -1;
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), decimals);
  // from_chars stops at the first character it cannot use, so the end is checked too: '2x' parses
  // as 2 but ends before the x and is refused. Leading blanks are refused as well, since only
  // trailing ones are trimmed.
  if (ec != std::errc{} || end != trimmed.data() + trimmed.size() || decimals < 0 || decimals > kMaxDecimals) {
    problems.push_back({"SETTING", kDecimalsSetting, "VALUE", fmt::format("'{}'", text),
                        fmt::format("is not a number of decimals for money (a whole number from 0 to {})",
                                    kMaxDecimals)});
    return kDefaultDecimals;
  }
  return decimals;
}

}  // namespace app
