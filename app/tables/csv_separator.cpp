/*
 * Works out which separator a CSV text uses from its first line that isn't empty. header_separator
 * collects the known separators standing outside quotes; a single one is taken at once, and
 * between several the line is parsed with each, the caller's names_column judging the fields. The
 * other functions turn a separator into its name and back.
 */
#include "tables/csv_separator.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "host/text.hpp"
#include "tables/csv.hpp"

namespace app::csv {
namespace {

bool splits_into_columns(std::string_view header, char separator,
                         const std::function<bool(std::string_view)>& names_column) {
  try {
    const std::vector<Record> records = read(header, separator);
    if (records.size() != 1) return false;
    return std::all_of(records.front().fields.begin(), records.front().fields.end(),
                       [&](const Field& f) { return names_column(f.text); });
  } catch (const SyntaxError&) {
    // A quote in the middle of a field shows the wrong separator: a;"b",c split at commas starts
    // with a field a; that runs into one.
    return false;
  }
}

}  // namespace

SeparatorChoice header_separator(std::string_view text, const std::function<bool(std::string_view)>& names_column) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Without any header line the search gives npos, cut here to the text's size, so nothing is
  // found and choice keeps its defaults.
  const std::size_t start = std::min(text.find_first_not_of("\r\n"), text.size());
  SeparatorChoice choice;
  bool quoted = false;
  std::size_t end = start;
  for (; end < text.size() && (quoted || (text[end] != '\n' && text[end] != '\r')); ++end) {
    // A doubled quote switches twice and so leaves the state as it was.
    if (text[end] == '"') quoted = !quoted;
    if (quoted) continue;
    for (char s : kSeparators) {
      if (text[end] == s && std::find(choice.found.begin(), choice.found.end(), s) == choice.found.end()) {
        choice.found.push_back(s);
      }
    }
  }
  std::sort(choice.found.begin(), choice.found.end(), [](char a, char b) {
    return std::find(std::begin(kSeparators), std::end(kSeparators), a) <
           std::find(std::begin(kSeparators), std::end(kSeparators), b);
  });
  if (choice.found.size() == 1) {
    choice.separator = choice.found.front();
  } else if (choice.found.size() > 1) {
    const std::string_view header = text.substr(start, end - start);
    std::vector<char> fitting;
    for (char s : choice.found) {
      if (splits_into_columns(header, s, names_column)) fitting.push_back(s);
    }
    // With ID;PAY,NET and columns named ID and PAY,NET only the semicolon fits. If none or several
    // fit, the separator stays at its default and fallback says so.
    if (fitting.size() == 1) {
      choice.separator = fitting.front();
    } else {
      choice.fallback = true;
    }
  }
  return choice;
}

std::string separator_name(char separator) {
  return separator == '\t' ? std::string("tab") : fmt::format("'{}'", separator);
}

std::optional<char> separator_named(std::string_view name) {
  const std::string n = host::upper(name);
  if (n == "," || n == "COMMA") return ',';
  if (n == ";" || n == "SEMICOLON") return ';';
  if (n == "TAB" || n == "\t") return '\t';
  return std::nullopt;
}

}  // namespace app::csv
