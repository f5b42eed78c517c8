/*
 * Finds the byte limit for kept currency rows: the command line's value first, then the SETTING
 * row, then the store's default. Both given values pass through the same parser, and one it
 * rejects ends in a Failure instead of falling through to the next source.
 */
#include "run/request_cache_setting.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "store/kept_rows.hpp"

namespace app {
namespace {

// A few hundred gigabytes; any larger number is surely a slip.
constexpr std::uint64_t kMostBytes = std::uint64_t{1} << 40;

// Spaces around the number are dropped, so ' 4096 ' gives 4096. Blank text, '-1', '1.5' and '12k'
// give nothing.
std::optional<std::size_t> whole_bytes(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters, which from_chars would leave unread. The limit
  // itself, 1099511627776, is still accepted.
  if (ec != std::errc{} || end != text.data() + text.size() || value > kMostBytes) return std::nullopt;
  return static_cast<std::size_t>(value);
}

// Never returns, so the callers need no value after it. The table argument tells the user which
// source held the bad value.
[[noreturn]] void refuse(std::string table, const std::string& value) {
  const std::vector<Problem> problems{
      {std::move(table), kRequestCacheSetting, "VALUE", fmt::format("'{}'", value),
       fmt::format("is not a whole number of bytes: give 0 to keep no currency rows, or a limit up to {} "
                   "(the default is {})",
                   kMostBytes, store::KeptRows::kDefaultLimit)}};
  throw Failure(Exit::bad_input, fmt::format("bad input, nothing was settled (1 problem):\n{}", describe(problems)));
}

}  // namespace

std::size_t request_cache_bytes(store::Database& db, const std::map<std::string, std::string, std::less<>>& overrides) {
  if (const auto o = overrides.find(kRequestCacheSetting); o != overrides.end()) {
    if (const auto bytes = whole_bytes(o->second)) return *bytes;
    refuse("--set", o->second);
  }
  store::Stmt s = db.prepare("SELECT VALUE FROM SETTING WHERE NAME = ?1 AND rtrim(CONCEPT) = ''");
  s.bind(1, std::string_view(kRequestCacheSetting));
  // A missing row or a NULL means the default, but an empty text is refused as no number.
  if (!s.step() || s.is_null(0)) return store::KeptRows::kDefaultLimit;
  const std::string value = s.text(0);
  if (const auto bytes = whole_bytes(value)) return *bytes;
  refuse("SETTING", value);
}

}  // namespace app
