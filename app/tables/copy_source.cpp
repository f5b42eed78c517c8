#include "tables/copy_source.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/read_transaction.hpp"

namespace app {
namespace {

constexpr std::size_t kBatchRows = 4096;

void scan_table(store::Database& from, const store::Table& table, bool typed_target, std::vector<Problem>& problems,
                const std::function<void(const TableRows&)>& batch) {
  TableRows out;
  out.table = &table;
  std::vector<std::string> names;
  std::string order;
  for (const store::Column& c : table.columns) {
    names.emplace_back(c.name);
    if (c.key) order += fmt::format("{}{}", order.empty() ? "" : ", ", c.name);
  }
  if (std::string_view(table.name) == "MNDC") order = from.entry_order();
  store::Stmt s =
      from.prepare_stream(fmt::format("SELECT {} FROM {} ORDER BY {}", fmt::join(names, ", "), table.name, order));
  while (s.step()) {
    if (out.rows.size() == kBatchRows) {
      batch(out);
      out.first += out.rows.size();
      out.rows.clear();
    }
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
  batch(out);
}

}  // namespace

std::size_t scan_tables(store::Database& from, bool typed_target, std::vector<Problem>& problems,
                        const std::function<void(const TableRows&)>& batch) {
  std::size_t tables = 0;
  for (const store::Table& t : store::layout()) {
    // MNDC is the module's: a database may do without it.
    if (std::string_view(t.name) == "MNDC" && !from.table_exists("MNDC")) continue;
    scan_table(from, t, typed_target, problems, batch);
    ++tables;
  }
  return tables;
}

std::vector<TableRows> read_tables(store::Database& from, bool typed_target, std::vector<Problem>& problems) {
  std::vector<TableRows> tables;
  const ReadTransaction read(from);
  scan_tables(from, typed_target, problems, [&tables](const TableRows& batch) {
    if (tables.empty() || tables.back().table != batch.table) {
      tables.push_back({batch.table, {}, 0});
    }
    std::vector<std::vector<Value>>& rows = tables.back().rows;
    rows.insert(rows.end(), batch.rows.begin(), batch.rows.end());
  });
  return tables;
}

}  // namespace app
