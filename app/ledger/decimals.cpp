/*
 * Finds the number of decimals money is booked to and compares it with the runs already booked.
 * The setting is read and parsed first; a usable value, or the default when there is none, then
 * goes on to the comparison. Faults are added to the caller's list rather than thrown, so the
 * returned number is to be relied on only when nothing was added.
 */
#include "ledger/decimals.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <string>

#include "base/escape.hpp"
#include "host/text.hpp"
#include "store/common_sql.hpp"
#include "store/money.hpp"

namespace app {

using store::kMaxDecimals;

namespace {

// Balances add up booked amounts and round them to the decimals: amounts
// booked to others would be rounded off, or their sum would have more.
void require_runs_booked_with(store::Database& db, int decimals, const std::optional<std::string>& setting,
                              std::vector<Problem>& problems) {
  store::Stmt runs = db.prepare(store::common_sql::kRunsBookedWithOtherDecimals);
  runs.bind(1, decimals);
  // Keeps the message short: eight runs with other decimals give five by name "and 3 more".
  constexpr std::size_t kNamed = 5;
  std::vector<std::string> named;
  std::size_t others = 0;
  std::int64_t booked_with = -1;
  while (runs.step()) {
    // The decimals of the first run listed are the ones the message says to set back; -1 marks
    // that no row has been read yet.
    if (booked_with < 0) booked_with = runs.integer(2);
    if (named.size() < kNamed) {
      named.push_back(fmt::format("run {} of period '{}' with {}", runs.integer(0), runs.text(1),
                                  runs.integer(2)));
    } else {
      ++others;
    }
  }
  if (named.empty()) return;
  const std::string list =
      fmt::format("{}{}", fmt::join(named, ", "), others > 0 ? fmt::format(" and {} more", others) : "");
  problems.push_back(
      {"SETTING", kDecimalsSetting, "VALUE", setting ? fmt::format("'{}'", *setting) : "(not set)",
       fmt::format("books money to {} decimals, but postings were booked with other decimals ({}); the decimals "
                   "cannot change once a run is booked: set it back to {}",
                   decimals, list, booked_with)});
}

}  // namespace

int money_decimals(store::Database& db, std::vector<Problem>& problems) {
  store::Stmt s = db.prepare("SELECT VALUE FROM SETTING WHERE NAME = ?1 AND CONCEPT = ''");
  s.bind(1, kDecimalsSetting);
  std::optional<std::string> setting;
  if (s.step() && !s.is_null(0)) setting = s.text(0);
  int decimals = kDefaultDecimals;
  if (setting) {
    const std::string_view trimmed = host::rtrim(*setting);
    const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), decimals);
    if (ec != std::errc{} || end != trimmed.data() + trimmed.size() || decimals < 0 || decimals > kMaxDecimals) {
      problems.push_back({"SETTING", kDecimalsSetting, "VALUE", fmt::format("'{}'", *setting),
                          fmt::format("is not a number of decimals for money (a whole number from 0 to {})",
                                      kMaxDecimals)});
      return kDefaultDecimals;
    }
  }
  // Runs without a setting too: deleting a setting of 3 brings back the default 2, which must be
  // refused when runs were booked with 3.
  require_runs_booked_with(db, decimals, setting, problems);
  return decimals;
}

}  // namespace app
