#pragma once
// The tables of the database as import and export see them: their names
// and their columns as the database declares them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"

namespace app {

struct TableColumn {
  std::string name;
  std::optional<std::string> default_sql;  // the declared default, as SQL; none: NULL
  int key = 0;                             // position in the primary key from 1; 0: not part of it
};

// The tables import loads: the input tables.
inline constexpr const char* kInputTables[] = {"CMP", "TNM", "CPR", "MSP", "MNDC", "SETTING", "DEDUCTIBLE"};
// The tables the program writes as it settles and closes, and the loans'
// events.
inline constexpr const char* kLedgerTables[] = {"RUN", "TAB_N", "RESULT", "RRU", "SHORTFALL", "EVT"};

// The name of the input table (or, with `ledger`, of any table) that `name`
// names, compared without regard to case; nullopt when none.
std::optional<std::string> table_named(std::string_view name, bool ledger);
// "CMP, TNM, ..."
std::string table_list(bool ledger);

// Whether `column` of `table` holds dates (ISO text, YYYY-MM-DD).
bool holds_dates(std::string_view table, std::string_view column);

// The columns of `table` in the order the database keeps them.
std::vector<TableColumn> table_columns(store::Database& db, const std::string& table);

}  // namespace app
