// ISO date text as the database keeps it: a text that reads as a date is
// written back as that very text, and every day of years 1 to 9999 is written
// as a text that reads back as that day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/runtime.hpp"
#include "store/dates.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<host::Date> day = store::parse_iso_date(text)) {
    if (store::iso_date(*day) != text) std::abort();
    if (!text.empty() && !host::valid_date(host::civil_date(*day).year, host::month_of(*day), host::day_of_month(*day))) {
      std::abort();
    }
  }

  if (size >= sizeof(std::int32_t)) {
    std::int32_t raw = 0;
    std::memcpy(&raw, data, sizeof raw);
    const auto last = static_cast<std::int32_t>(host::day_number(9999, 12, 31));
    const host::Date day = static_cast<host::Date>(1 + static_cast<std::uint32_t>(raw) % static_cast<std::uint32_t>(last));
    const std::optional<host::Date> back = store::parse_iso_date(store::iso_date(day));
    if (!back || *back != day) std::abort();
  }
  return 0;
}
