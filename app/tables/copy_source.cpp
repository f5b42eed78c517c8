/*
 * Turns stored rows into TableRows and notes the values a target cannot take. A full scan hands
 * the rows on in batches, while the check for a file target lets a query pick out the doubtful
 * rows; both pass each row through take_row, so they report a problem in the same words. Both
 * leave the read transaction to the caller, whereas read_tables opens one itself and joins the
 * batches into one entry a table.
 */
#include "tables/copy_source.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/read_transaction.hpp"

namespace app {
namespace {

constexpr std::size_t kBatchRows = 4096;

std::vector<std::string> column_names(const store::Table& table) {
  std::vector<std::string> names;
  for (const store::Column& c : table.columns) names.emplace_back(c.name);
  return names;
}

// The order a scan reads `table` in: its key, MNDC's as entered.
std::string scan_order(store::Database& from, const store::Table& table) {
  if (std::string_view(table.name) == "MNDC") return std::string(from.entry_order());
  std::string order;
  for (const store::Column& c : table.columns) {
    // Every table but MNDC needs a key column in the layout, as the result goes straight after
    // ORDER BY.
    if (c.key) order += fmt::format("{}{}", order.empty() ? "" : ", ", c.name);
  }
  return order;
}

// Adds the row `s` is on to `out` and notes its problems.
void take_row(const store::Stmt& s, TableRows& out, bool typed_target, std::vector<Problem>& problems) {
  const store::Table& table = *out.table;
  // The row joins the batch before it is checked, because row_key and check_value find it there by
  // its index.
  out.rows.emplace_back();
  std::vector<Value>& row = out.rows.back();
  row.reserve(table.columns.size());
  std::vector<std::size_t> blobs;
  for (int c = 0; c < static_cast<int>(table.columns.size()); ++c) {
    switch (s.type(c)) {
      case store::Type::null:
        row.emplace_back();
        break;
      case store::Type::integer:
        row.emplace_back(s.integer(c));
        break;
      case store::Type::real:
        row.emplace_back(s.real(c));
        break;
      case store::Type::text:
        row.emplace_back(s.text(c));
        break;
      case store::Type::blob:
        // The bytes take the blob's place in the row, so that later values stay in step with
        // table.columns. The problem itself is noted below, once the whole row is there to be
        // named.
        row.emplace_back(s.text(c));
        blobs.push_back(static_cast<std::size_t>(c));
        break;
    }
  }
  const std::size_t index = out.rows.size() - 1;
  for (std::size_t c = 0; c < row.size(); ++c) {
    std::string shown;
    if (std::find(blobs.begin(), blobs.end(), c) != blobs.end()) {
      shown = stored_text(s, static_cast<int>(c), store::Type::blob);
      problems.push_back({table.name, row_key(out, index), table.columns[c].name, shown,
                          "is a blob; only texts and numbers are copied"});
    }
    check_value(out, index, c, typed_target, problems, shown);
  }
}

void scan_table(store::Database& from, const store::Table& table, bool typed_target, std::vector<Problem>& problems,
                const std::function<void(const TableRows&)>& batch) {
  TableRows out;
  out.table = &table;
  store::Stmt s = from.prepare_stream(fmt::format("SELECT {} FROM {} ORDER BY {}", fmt::join(column_names(table), ", "),
                                                  table.name, scan_order(from, table)));
  while (s.step()) {
    // A full batch is handed over only when another row has come: 4096 rows make one batch with no
    // empty one after it, 4097 make a second that holds one row and has first at 4096. The rows
    // are cleared after the call, so the receiver must copy what it keeps.
    if (out.rows.size() == kBatchRows) {
      batch(out);
      out.first += out.rows.size();
      out.rows.clear();
    }
    take_row(s, out, typed_target, problems);
  }
  // Called without a look at the row count, so that a table with no rows still reaches the
  // receiver.
  batch(out);
}

// The rows of `table` a file may refuse, those holding a blob or a text with
// a NUL character, each with its number in the table from 0, in the order of
// scan_table. The order is the sorter's ("+"), not an index's, so that the
// table is read once in its own order.
void check_table_for_file(store::Database& from, const store::Table& table, std::vector<Problem>& problems) {
  const std::vector<std::string> names = column_names(table);
  const std::string order = scan_order(from, table);
  bool keyed = false;
  for (const store::Column& c : table.columns) keyed = keyed || c.key;
  // A row without a key is named by its number, counted over every row.
  const std::string numbered =
      keyed ? fmt::format("SELECT {}, 0 AS PGDTA_ROW FROM {}", fmt::join(names, ", "), table.name)
            : fmt::format("SELECT {0}, row_number() OVER (ORDER BY {2}) - 1 AS PGDTA_ROW FROM {1}",
                          fmt::join(names, ", "), table.name, order);
  std::string by;
  for (const store::Column& c : table.columns) {
    if (c.key) by += fmt::format("{}+{}", by.empty() ? "" : ", ", c.name);
  }
  // The numbers were given in the scan's order, so sorting by them restores it.
  if (!keyed) by = "PGDTA_ROW";
  // The filter stands outside the numbered query, so rows are counted before any drop out: a blob
  // in the third row is reported under 2, as the full scan would number it.
  store::Stmt s = from.prepare_stream(
      fmt::format("SELECT * FROM ({}) WHERE {} ORDER BY {}", numbered, from.blob_or_nul(names), by));
  // The number comes after the table's own columns, where take_row, which stops at the last of
  // them, does not read it as a value.
  const int row_column = static_cast<int>(names.size());
  TableRows out;
  out.table = &table;
  while (s.step()) {
    out.rows.clear();
    // Each row is alone in the batch at index 0, so first has to carry its number in the table.
    out.first = static_cast<std::size_t>(s.integer(row_column));
    take_row(s, out, false, problems);
  }
}

}  // namespace

// The pointers lead into store::layout() and also serve as identity: read_tables and
// CopyTarget::write see that a new table has begun when the pointer changes.
std::vector<const store::Table*> copied_tables(store::Database& from) {
  std::vector<const store::Table*> tables;
  for (const store::Table& t : store::layout()) {
    // MNDC is the module's: a database may do without it.
    if (std::string_view(t.name) == "MNDC" && !from.table_exists("MNDC")) continue;
    tables.push_back(&t);
  }
  return tables;
}

std::size_t scan_tables(store::Database& from, bool typed_target, std::vector<Problem>& problems,
                        const std::function<void(const TableRows&)>& batch) {
  const std::vector<const store::Table*> tables = copied_tables(from);
  for (const store::Table* t : tables) scan_table(from, *t, typed_target, problems, batch);
  return tables.size();
}

void check_tables_for_file(store::Database& from, std::vector<Problem>& problems) {
  for (const store::Table* t : copied_tables(from)) check_table_for_file(from, *t, problems);
}

std::vector<TableRows> read_tables(store::Database& from, bool typed_target, std::vector<Problem>& problems) {
  std::vector<TableRows> tables;
  const ReadTransaction read(from);
  scan_tables(from, typed_target, problems, [&tables](const TableRows& batch) {
    if (tables.empty() || tables.back().table != batch.table) {
      // An empty batch starts an entry too, so a table without rows is in the result. The entry's
      // first stays 0 because later batches are appended to it.
      tables.push_back({batch.table, {}, 0});
    }
    std::vector<std::vector<Value>>& rows = tables.back().rows;
    rows.insert(rows.end(), batch.rows.begin(), batch.rows.end());
  });
  return tables;
}

}  // namespace app
