#pragma once
// Items of a trace line: literal texts and text fields as they stand, reals,
// integers and dates.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace pgdta {

struct Real {
  double value;
};
struct Integer {
  std::int64_t value;
};
struct DateItem {
  double day_number;  // cut toward zero before it is written
};

using TraceItem = std::variant<std::string_view, Real, Integer, DateItem>;

inline TraceItem real(double v) { return Real{v}; }
inline TraceItem integer(std::int64_t v) { return Integer{v}; }
inline TraceItem date(double day_number) { return DateItem{day_number}; }

// The items joined with nothing between them.
std::string trace_text(std::initializer_list<TraceItem> items);

}  // namespace pgdta
