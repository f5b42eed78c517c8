#pragma once
// A table's rows held whole in memory, as copy moves them between databases
// (and through files), and the checks each value passes before a target is
// written: what a target cannot hold is a problem named by table, key,
// column and value.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/problem.hpp"
#include "store/layout.hpp"

namespace app {

// No value (NULL), a whole number, a real, a text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

// All of a table's rows, or a batch of them as copy reads them.
struct TableRows {
  const store::Table* table = nullptr;
  std::vector<std::vector<Value>> rows;  // values in the order of table->columns
  std::size_t first = 0;                 // the number in its table, from 0, of rows[0]
};

// `v` as problems show a stored value: NULL, a number, 'text' cut to 60
// characters.
std::string value_text(const Value& v);

// How problems name row `index` (from 0) of `rows`: its key, or its number
// in its table when the table has none.
std::string row_key(const TableRows& rows, std::size_t index);

// Notes in `problems` what keeps value `column` (an index into the table's
// columns) of row `index` out of the target: with `typed_target` (a server,
// whose columns are typed) a text or real where a whole number belongs, a
// text where a number belongs; on any target, a NUL character in a text.
// `shown` is the value as the problems show it; value_text(v) when empty.
void check_value(const TableRows& rows, std::size_t index, std::size_t column, bool typed_target,
                 std::vector<Problem>& problems, const std::string& shown = {});

}  // namespace app
