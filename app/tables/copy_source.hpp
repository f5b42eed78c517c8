#pragma once
// The source of a copy: every table of a payroll database read whole, in one
// read transaction, each value checked against what the target can hold.
#include <vector>

#include "base/problem.hpp"
#include "store/database.hpp"
#include "tables/table_rows.hpp"

namespace app {

// Every table of the layout, in its order, MNDC only when `from` has it; its
// rows by key, MNDC's in the order they were entered. Notes in `problems`
// each value a target cannot hold (a blob on any, check_value's), with
// `typed_target` for a server. Throws store::Error.
std::vector<TableRows> read_tables(store::Database& from, bool typed_target, std::vector<Problem>& problems);

}  // namespace app
