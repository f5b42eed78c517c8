#pragma once
// Numbers written with a decimal comma, as a spreadsheet writes them where
// that is the custom: 1.234,56 for 1234.56.
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The number `text` stands for, written with a decimal point and no group
// separators ("1.234,56" gives "1234.56", "-0,5e-3" gives "-0.5e-3"): an
// optional sign, digits in which '.' may only separate groups of three
// (the first of one to three digits, not a lone 0), then optionally ',' and
// digits, then optionally an exponent. Blanks around it are let go. nullopt
// for anything else, so that "1.5", "1.23", "0.500" or "1234.5", which may
// have been written with a decimal point, are never read.
std::optional<std::string> from_decimal_comma(std::string_view text);

// A number written with a decimal point ("1234.56", "1e-05") with a decimal
// comma instead ("1234,56"); no group separators.
std::string to_decimal_comma(std::string_view number);

// How the message of a value from_decimal_comma refuses names the form.
inline constexpr const char* kDecimalCommaForm =
    "with --decimal-comma a number is written 1234,56 or 1.234,56 ('.' only between groups of three digits)";

}  // namespace app
