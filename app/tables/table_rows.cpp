/*
 * Describes and checks single values of a block of rows for problem messages. The check names the
 * row by its key columns and shows the value as text, cutting long strings.
 */
#include "tables/table_rows.hpp"

#include <fmt/format.h>

namespace app {

std::string value_text(const Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return real_text(*d);
  if (const auto* t = std::get_if<std::string>(&v)) {
    // Text over 60 bytes keeps its first 57 and gains three dots, so 60 stay between the quotes.
    return fmt::format("'{}'", t->size() > 60 ? t->substr(0, 57) + "..." : *t);
  }
  return "NULL";
}

std::string row_key(const TableRows& rows, std::size_t index) {
  const std::vector<Value>& row = rows.rows[index];
  std::string key;
  for (std::size_t k = 0; k < rows.table->columns.size(); ++k) {
    if (!rows.table->columns[k].key) continue;
    const Value& v = row[k];
    std::string part;
    if (const auto* t = std::get_if<std::string>(&v)) {
      part = *t;
    } else if (!std::holds_alternative<std::monostate>(v)) {
      // Text goes into the key whole and unquoted, numbers through value_text, and NULL as
      // nothing.
      part = value_text(v);
    }
    key += (key.empty() ? "" : ", ") + part;
  }
  // Without key text the row is counted from 1 across blocks: first 100 and index 4 give "row
  // 105".
  if (key.empty()) key = fmt::format("row {}", rows.first + index + 1);
  return key;
}

void check_value(const TableRows& rows, std::size_t index, std::size_t column, bool typed_target,
                 std::vector<Problem>& problems, const std::string& shown) {
  const store::Column& c = rows.table->columns[column];
  const Value& v = rows.rows[index][column];
  const auto problem = [&](const char* what) {
    problems.push_back({rows.table->name, row_key(rows, index), c.name, shown.empty() ? value_text(v) : shown, what});
  };
  if (typed_target && !std::holds_alternative<std::monostate>(v)) {
    // NULL passes in either kind of column. An integer column refuses even a real such as 3.0,
    // while a real column takes integers.
    if (c.kind == store::Kind::integer && !std::holds_alternative<std::int64_t>(v)) {
      problem("is not a whole number, which this column holds on the server");
    } else if (c.kind == store::Kind::real && std::holds_alternative<std::string>(v)) {
      problem("is not a number, which this column holds on the server");
    }
  }
  // This holds for untyped targets too, so one value can be noted for its kind and for a NUL.
  if (const auto* t = std::get_if<std::string>(&v); t != nullptr && t->find('\0') != std::string::npos) {
    problem("holds a NUL character");
  }
}

}  // namespace app
