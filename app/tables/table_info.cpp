/*
 * Answers questions about table names and columns, from fixed lists for the names and date columns
 * and from the database for the declared columns.
 */
#include "tables/table_info.hpp"

#include <fmt/format.h>

#include "host/text.hpp"

namespace app {

std::optional<std::string> table_named(std::string_view name, bool ledger) {
  // Only the given name is put in capitals, since both lists are written so already.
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
  // The input tables come first in the text, and the ledger tables follow when asked for.
  std::vector<std::string> names(std::begin(kInputTables), std::end(kInputTables));
  if (ledger) names.insert(names.end(), std::begin(kLedgerTables), std::end(kLedgerTables));
  return fmt::format("{}", fmt::join(names, ", "));
}

bool holds_dates(std::string_view table, std::string_view column) {
  static constexpr const char* kDateColumns[][2] = {{"CPR", "F_Fin"},       {"MSP", "F_INICIO"},
                                                    {"MSP", "F_ULT_DSCTO"}, {"MNDC", "FECHA"},
                                                    {"RUN", "F_ID"},        {"RESULT", "PREV_F_ULT_DSCTO"},
                                                    {"EVT", "F_EVT"}};
  for (const auto& [t, c] : kDateColumns) {
    // Both sides are put in capitals because the list itself has mixed case, as in F_Fin.
    if (host::upper(table) == host::upper(t) && host::upper(column) == host::upper(c)) return true;
  }
  return false;
}

std::vector<TableColumn> table_columns(store::Database& db, const std::string& table) {
  std::vector<TableColumn> columns;
  // The position in the key is passed on as a number, so the order of a key of several columns is
  // kept.
  for (store::Database::ColumnInfo& c : db.columns_of(table)) columns.push_back({std::move(c.name), c.default_sql, c.key});
  return columns;
}

}  // namespace app
