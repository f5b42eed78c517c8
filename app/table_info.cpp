/*
 * Finds a table's name in two fixed lists, the ledger one searched only when asked for, and reads
 * a table's columns from SQLite's own schema.
 */
#include "table_info.hpp"

#include <fmt/format.h>

#include "host/text.hpp"

namespace app {

std::optional<std::string> table_named(std::string_view name, bool ledger) {
  // Case and trailing blanks in the name don't count; what comes back is the list's spelling, not
  // the caller's.
  const std::string wanted = host::upper(host::rtrim(name));
  for (const char* t : kInputTables) {
    if (wanted == t) return t;
  }
  if (ledger) {
    for (const char* t : kLedgerTables) {
      if (wanted == t) return t;
    }
  }
  return std::nullopt;
}

std::string table_list(bool ledger) {
  std::vector<std::string> names(std::begin(kInputTables), std::end(kInputTables));
  if (ledger) names.insert(names.end(), std::begin(kLedgerTables), std::end(kLedgerTables));
  return fmt::format("{}", fmt::join(names, ", "));
}

std::vector<TableColumn> table_columns(host::sqlite::Db& db, const std::string& table) {
  std::vector<TableColumn> columns;
  host::sqlite::Stmt s = db.prepare("SELECT name, dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
  s.bind(1, table);
  while (s.step()) {
    TableColumn c;
    c.name = s.text(0);
    if (!s.is_null(1)) c.default_sql = s.text(1);
    // SQLite gives 0 for a column outside the primary key, else its place in the key, from 1.
    c.key = static_cast<int>(s.integer(2));
    columns.push_back(std::move(c));
  }
  return columns;
}

}  // namespace app
