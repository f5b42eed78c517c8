#pragma once
// Dates as the database keeps them: ISO text YYYY-MM-DD; NULL or '' is no date.
#include <optional>
#include <string>
#include <string_view>

#include "host/runtime.hpp"

namespace store {

// The day number of an ISO date, 0 for ''; nullopt when the text is no date.
std::optional<host::Date> parse_iso_date(std::string_view text);
// The ISO text of a day number; '' for 0.
std::string iso_date(host::Date day);

}  // namespace store
