#pragma once
// Items of a trace line: literal texts and text fields as they stand, reals,
// integers and dates.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/text.hpp"

namespace pgdta {

// One item of a trace line. Making one only notes where its value is: a text
// field is measured, and a number written, only when the line is built.
class TraceItem {
 public:
  template <std::size_t N>
  TraceItem(const char (&literal)[N]) noexcept  // NOLINT(google-explicit-constructor)
      : kind_(Kind::literal), text_{literal, N - 1} {}
  template <std::size_t N>
  TraceItem(const host::Text<N>& field) noexcept  // NOLINT(google-explicit-constructor)
      : kind_(Kind::field), text_{field.data(), host::Text<N>::capacity} {}
  // Any other text, as it stands; it must outlive the line's making.
  template <class T, std::enable_if_t<std::is_convertible_v<const T&, std::string_view>, int> = 0>
  TraceItem(const T& text) noexcept  // NOLINT(google-explicit-constructor)
      : kind_(Kind::literal), text_{std::string_view(text).data(), std::string_view(text).size()} {}

  static TraceItem real(double v) noexcept { return {Kind::real, v}; }
  static TraceItem integer(std::int64_t v) noexcept { return {Kind::integer, v}; }
  static TraceItem date(double day_number) noexcept { return {Kind::date, day_number}; }

  void append_to(std::string& out) const;

 private:
  enum class Kind : std::uint8_t { literal, field, real, integer, date };
  struct Span {
    const char* data;
    std::size_t size;  // a field's capacity: its text ends at the first NUL
  };
  TraceItem(Kind kind, double v) noexcept : kind_(kind), number_(v) {}
  TraceItem(Kind kind, std::int64_t v) noexcept : kind_(kind), integer_(v) {}

  Kind kind_;
  union {
    Span text_;
    double number_;  // a real, or a date's day number, cut toward zero when written
    std::int64_t integer_;
  };
};

inline TraceItem real(double v) { return TraceItem::real(v); }
inline TraceItem integer(std::int64_t v) { return TraceItem::integer(v); }
inline TraceItem date(double day_number) { return TraceItem::date(day_number); }

// The items joined with nothing between them.
std::string trace_text(std::initializer_list<TraceItem> items);

}  // namespace pgdta
