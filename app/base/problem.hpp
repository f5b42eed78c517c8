#pragma once
// A problem found in a row, and how messages show it: every refusal of bad
// records names them the same way.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct Problem {
  std::string table;
  std::string key;
  std::string column;
  std::string value;  // as stored: 'text', a number, or NULL
  std::string what;
};

// One line per problem: table, key, column, value and what is wrong.
std::string describe(const std::vector<Problem>& problems);

// A real as the messages show it on every store: 15 significant digits, with
// a decimal point always (1.0e+308, 25.0), as SQLite writes it.
std::string real_text(double v);

// How the problems name a row of MNDC: by its `entry` (Database::entry_order()).
std::string currency_row_key(std::string_view entry, std::int64_t id, std::string_view currency);

}  // namespace app
