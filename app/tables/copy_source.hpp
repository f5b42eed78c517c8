#pragma once
// The source of a copy: every table of a payroll database read in batches of
// rows, each value checked against what the target can hold.
#include <cstddef>
#include <functional>
#include <vector>

#include "base/problem.hpp"
#include "store/database.hpp"
#include "tables/table_rows.hpp"

namespace app {

// Every table of the layout, in its order, MNDC only when `from` has it; its
// rows by key, MNDC's in the order they were entered, handed to `batch` a
// few thousand at a time (at least one batch a table, empty for a table
// without rows). Notes in `problems` each value a target cannot hold (a blob
// on any, check_value's), with `typed_target` for a server. Reads within
// the caller's transaction, so that two scans in one read the same rows.
// Returns the tables read. Throws store::Error.
std::size_t scan_tables(store::Database& from, bool typed_target, std::vector<Problem>& problems,
                        const std::function<void(const TableRows&)>& batch);

// The tables scan_tables reads, in its order.
std::vector<const store::Table*> copied_tables(store::Database& from);

// The problems scan_tables notes for a target that is an SQLite file (not
// typed), in the same order, found by reading only the rows that hold a blob
// or a text with a NUL character. Within the caller's transaction. Throws
// store::Error.
void check_tables_for_file(store::Database& from, std::vector<Problem>& problems);

// The same tables held whole, read in a read transaction of their own.
std::vector<TableRows> read_tables(store::Database& from, bool typed_target, std::vector<Problem>& problems);

}  // namespace app
