// The CSV reader on any text, with the separator its header line shows, as
// import reads a file: it reads the text or refuses it with a syntax error,
// and what it read, written again cell by cell, reads back as the same
// values. Any one value written as a cell reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tables/csv.hpp"
#include "tables/csv_separator.hpp"

namespace {

using app::csv::Record;

std::string written(const std::vector<Record>& records, char separator) {
  std::string text;
  for (const Record& record : records) {
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      if (i > 0) text += separator;
      // A field without a value is written as nothing; an empty text as "".
      if (!record.fields[i].empty()) text += app::csv::to_cell(app::csv::from_cell(record.fields[i]), separator);
    }
    text += "\r\n";
  }
  return text;
}

bool same_values(const std::vector<Record>& a, const std::vector<Record>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t r = 0; r < a.size(); ++r) {
    if (a[r].fields.size() != b[r].fields.size()) return false;
    for (std::size_t i = 0; i < a[r].fields.size(); ++i) {
      const app::csv::Field& x = a[r].fields[i];
      const app::csv::Field& y = b[r].fields[i];
      if (x.empty() != y.empty() || app::csv::from_cell(x) != app::csv::from_cell(y)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Which of several splits the header into "column names" is the fuzzer's to choose.
  const app::csv::SeparatorChoice choice =
      app::csv::header_separator(text, [](std::string_view field) { return field.size() % 2 == 0; });
  const char separator = choice.separator;
  if (choice.found.size() > 3 || (choice.found.size() == 1 && separator != choice.found.front()) ||
      (choice.found.empty() && separator != ',') ||
      (choice.found.size() > 1 && choice.fallback && separator != ',')) {
    std::abort();
  }

  std::vector<Record> records;
  try {
    records = app::csv::read(text, separator);
  } catch (const app::csv::SyntaxError& e) {
    if (e.line() == 0) std::abort();
    records.clear();
  }
  if (!records.empty()) {
    const std::string again = written(records, separator);
    try {
      if (!same_values(records, app::csv::read(again, separator))) std::abort();
    } catch (const app::csv::SyntaxError&) {
      std::abort();
    }
  }

  // The whole input as one value, alone on its line and after a first cell.
  for (const std::string& line : {app::csv::to_cell(text, separator) + "\n",
                                  "x" + std::string(1, separator) + app::csv::to_cell(text, separator) + "\r\n"}) {
    const std::vector<Record> back = app::csv::read(line, separator);
    if (back.size() != 1 || app::csv::from_cell(back[0].fields.back()) != text) std::abort();
  }
  return 0;
}
