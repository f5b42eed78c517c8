/*
 * Compares two sums for each loan, which one query delivers side by side, and words a line where
 * they differ. Both are first turned into whole minor units, so that the comparison is exact and
 * free of floating-point noise. The rows are read one at a time, and differences past the limit
 * are only counted.
 */
#include "checks/closed_capital.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "base/problem.hpp"
#include "ledger/bounds.hpp"
#include "ledger/decimals.hpp"
#include "store/balance.hpp"
#include "store/money.hpp"

namespace app {
namespace {

// A sum as its minor units, or none when it is no amount.
std::optional<std::int64_t> minor_units(const store::Stmt& s, int col, int decimals) {
  // No sum counts as zero: a loan with nothing kept and postings that add up to 0 is no
  // difference.
  if (s.is_null(col)) return 0;
  const double v = s.real(col);
  if (!std::isfinite(v) || std::abs(v) >= kAmountBound) return std::nullopt;
  return store::Money::booked(v, decimals).minor_units();
}

std::string shown(const store::Stmt& s, int col, const std::optional<std::int64_t>& minor, int decimals) {
  if (s.is_null(col)) return "none";
  return minor ? store::Money::of_minor_units(*minor, decimals).text() : real_text(s.real(col));
}

}  // namespace

std::vector<std::string> closed_capital_differences(store::Database& db, int limit) {
  std::vector<Problem> unread;
  const int decimals = money_decimals(db, unread);
  store::Stmt sums = db.prepare_stream(store::kept_and_recomputed_closed_capital());
  std::vector<std::string> out;
  std::int64_t more = 0;
  while (sums.step()) {
    const std::optional<std::int64_t> kept = minor_units(sums, 1, decimals);
    const std::optional<std::int64_t> recomputed = minor_units(sums, 2, decimals);
    // Postings that are no amount are named by the check of posted amounts.
    if (!recomputed || (kept && *kept == *recomputed)) continue;
    // A kept sum that is no amount gets here as well, and is shown as the raw real.
    if (static_cast<int>(out.size()) >= limit) {
      ++more;
      continue;
    }
    out.push_back(fmt::format("loan '{}': the booked capital of its closed runs is kept as {} in {}, but its "
                              "postings add up to {}",
                              sums.text(0), shown(sums, 1, kept, decimals), store::kClosedCapitalTable,
                              shown(sums, 2, recomputed, decimals)));
  }
  // 13 differing loans with a limit of 10 give ten lines and then "and 3 more loans".
  if (more > 0) out.push_back(fmt::format("and {} more loan{}", more, more == 1 ? "" : "s"));
  return out;
}

}  // namespace app
