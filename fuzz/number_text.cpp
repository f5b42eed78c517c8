// host::to_number against a reading of its own: a text of digits with at most
// one decimal point, a sign and blanks around it reads as the C library reads
// it; any other text reads as 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/runtime.hpp"

namespace {

bool is_decimal(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
  const auto all_digits = [](std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; };
  return all_digits(whole) && all_digits(part) && whole.size() + part.size() > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double got = host::to_number(text);

  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  const std::string trimmed = first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
  double want = 0.0;
  if (is_decimal(trimmed)) want = std::strtod(trimmed.c_str(), nullptr);
  // Bit for bit: -0 stays -0, and a NaN would differ from itself.
  if (std::memcmp(&got, &want, sizeof got) != 0) std::abort();
  return 0;
}
