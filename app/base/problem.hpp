#pragma once
// A problem found in a row, and how messages show it: every refusal of bad
// records names them the same way.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"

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

// A problem's value: column `col` of the row `s` is on, of the type it was
// stored with (asked before any reading converts it), as stored: 'text' cut
// to 60 characters, a number, NULL, or the size of a blob.
std::string stored_text(const store::Stmt& s, int col, store::Type type);

// A real as the messages show it on every store: 15 significant digits, with
// a decimal point always (1.0e+308, 25.0), as SQLite writes it.
std::string real_text(double v);

// How the problems name a row of MNDC: by its `entry` (Database::entry_order()).
std::string currency_row_key(std::string_view entry, std::int64_t id, std::string_view currency);

}  // namespace app
