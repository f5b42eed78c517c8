#pragma once
// The forms a date may be written in in a CSV file. The database keeps ISO
// dates (YYYY-MM-DD); a spreadsheet writes the form its users are used to.
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class DateFormat { iso, day_month_year_slash, month_day_year_slash, day_month_year_dash, day_month_year_dot };

// "YYYY-MM-DD", "DD/MM/YYYY", "MM/DD/YYYY", "DD-MM-YYYY", "DD.MM.YYYY",
// compared without regard to case; nullopt for any other.
std::optional<DateFormat> date_format_named(std::string_view name);
const char* date_format_name(DateFormat format);
// Every name date_format_named takes, for the command line.
inline constexpr const char* kDateFormats = "YYYY-MM-DD, DD/MM/YYYY, MM/DD/YYYY, DD-MM-YYYY, DD.MM.YYYY";

// The ISO date that `text` written in `format` stands for: a real calendar
// date, the year in four digits, the day and month in one or two; blanks
// around it are let go. nullopt for anything else (31/02/2024, 1/2/24).
std::optional<std::string> iso_date_from(std::string_view text, DateFormat format);

// The ISO date `iso` written in `format`, day and month in two digits;
// nullopt when `iso` is no date.
std::optional<std::string> iso_date_to(std::string_view iso, DateFormat format);

}  // namespace app
