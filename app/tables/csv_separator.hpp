#pragma once
// Which character separates the fields of a CSV file: a comma, a semicolon
// (what a spreadsheet writes where the decimal mark is a comma) or a tab,
// as its header line shows.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::csv {

inline constexpr char kSeparators[] = {',', ';', '\t'};

struct SeparatorChoice {
  char separator = ',';
  std::vector<char> found;  // the separators the header line holds outside quotes
  bool fallback = false;    // of several, none or more than one split it into column names
};

// The separator of `text`'s header line, its first line that is not empty:
// the one of the three it holds outside quotes; of several, the only one
// that splits it into fields that each `names_column` (a column name holds no
// separator); else ','. A wrong guess cannot split the rows wrongly: the
// header it splits then has a field that names no column, which is refused.
SeparatorChoice header_separator(std::string_view text, const std::function<bool(std::string_view)>& names_column);

// "','", "';'" or "tab", for messages.
std::string separator_name(char separator);
// The separator that ",", ";", "tab" (or "comma", "semicolon") names.
std::optional<char> separator_named(std::string_view name);

}  // namespace app::csv
