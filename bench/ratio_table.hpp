#pragma once
// The table the benchmarks end with: each measure beside its floor, the ratio,
// and the goal it is held to.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The middle value; the mean of the two middle ones for an even count.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

struct RatioRow {
  std::string what;
  std::string measured;  // the measure, with its unit
  std::string floor;     // the floor, with its unit
  double ratio = 0.0;
  std::optional<double> goal;  // the ratio must not exceed it
};

inline void print_ratio_table(const std::string& title, const std::vector<RatioRow>& rows) {
  std::size_t width = 4;
  for (const RatioRow& r : rows) width = std::max(width, r.what.size());
  fmt::print("\n{}\n", title);
  fmt::print("{:<{}}  {:>12}  {:>12}  {:>7}  {}\n", "what", width, "measured", "floor", "ratio", "goal");
  for (const RatioRow& r : rows) {
    const std::string goal = r.goal ? fmt::format("<= {:g}x {}", *r.goal, r.ratio <= *r.goal ? "met" : "NOT MET") : "";
    fmt::print("{:<{}}  {:>12}  {:>12}  {:>6.2f}x  {}\n", r.what, width, r.measured, r.floor, r.ratio, goal);
  }
}

}  // namespace bench
