/*
 * Reads one query parameter at a time for the page functions and checks it, failing with
 * Exit::bad_input when it is wrong. The readers all rest on optional_text, number by way of
 * optional_number and format by way of choice, so a value of blanks alone counts as not given
 * throughout.
 */
#include "web/pages/parameters.hpp"

#include <fmt/format.h>

#include <charconv>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "store/dates.hpp"

namespace app::web {
namespace {

// Never returns, which lets choice end in a call to it without a return value.
[[noreturn]] void refuse(const std::string& name, const std::string& value, const std::string& why) {
  throw Failure(Exit::bad_input, fmt::format("parameter '{}': '{}' {}", name, escaped(value), why));
}

}  // namespace

std::string optional_text(const PageParameters& p, const std::string& name) {
  const auto it = p.find(name);
  if (it == p.end()) return "";
  std::string value = it->second;
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

std::string required_text(const PageParameters& p, const std::string& name) {
  std::string value = optional_text(p, name);
  if (value.empty()) throw Failure(Exit::bad_input, fmt::format("parameter '{}' is missing", name));
  return value;
}

std::optional<std::int64_t> optional_number(const PageParameters& p, const std::string& name, std::int64_t least,
                                            std::int64_t most) {
  const std::string value = optional_text(p, name);
  if (value.empty()) return std::nullopt;
  std::int64_t n = 0;
  // The whole text must be used up: "12x" stops at the x and is refused. A number too large for 64
  // bits sets the error and gets the same message.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (error != std::errc() || end != value.data() + value.size()) refuse(name, value, "is not a whole number");
  if (n < least || n > most) refuse(name, value, fmt::format("is not from {} to {}", least, most));
  return n;
}

std::int64_t number(const PageParameters& p, const std::string& name, std::int64_t least, std::int64_t most,
                    std::int64_t otherwise) {
  return optional_number(p, name, least, most).value_or(otherwise);
}

std::optional<host::Date> optional_date(const PageParameters& p, const std::string& name) {
  const std::string value = optional_text(p, name);
  if (value.empty()) return std::nullopt;
  const std::optional<host::Date> day = store::parse_iso_date(value);
  // A text that parses to day 0 is refused as well, so a caller never gets 0 as a date.
  if (!day || *day == 0) refuse(name, value, "is not a date YYYY-MM-DD");
  return day;
}

std::string choice(const PageParameters& p, const std::string& name, const std::string& choices,
                   const std::string& otherwise) {
  const std::string value = optional_text(p, name);
  if (value.empty()) return otherwise;
  std::size_t from = 0;
  // Compares whole words between the bars, so "act" does not pass for "active". In
  // "csv|json|table" the words start at 0, 4 and 9; after the last, `from` is 15, past the size of
  // 14, and the loop ends.
  while (from <= choices.size()) {
    const std::size_t to = std::min(choices.find('|', from), choices.size());
    if (choices.compare(from, to - from, value) == 0) return value;
    from = to + 1;
  }
  std::string listed = choices;
  for (char& c : listed) {
    if (c == '|') c = ',';
  }
  refuse(name, value, fmt::format("is not one of {}", listed));
}

Format format(const PageParameters& p) {
  const std::string f = choice(p, "format", "csv|json|table", "csv");
  return f == "json" ? Format::json : f == "table" ? Format::table : Format::csv;
}

}  // namespace app::web
