#include "tables/export.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "base/exit_status.hpp"
#include "base/read_transaction.hpp"
#include "host/runtime.hpp"
#include "tables/csv.hpp"
#include "tables/table_info.hpp"

namespace app {
namespace {

using store::Stmt;

std::string cell(const Stmt& s, int col) {
  switch (s.type(col)) {
    case store::Type::null:
      return {};
    case store::Type::integer:
      return std::to_string(s.integer(col));
    case store::Type::real: {
      const double v = s.real(col);
      // What SQLite reads back as infinity.
      if (std::isinf(v)) return v > 0 ? "9e999" : "-9e999";
      return host::format_real(v);
    }
    default:
      return csv::to_cell(s.text(col));
  }
}

}  // namespace

std::string export_table(store::Database& db, const std::string& table, std::optional<std::int64_t> run) {
  db.require_layout();
  const ReadTransaction read(db);
  const std::optional<std::string> name = table_named(table, true);
  if (!name) throw Failure(Exit::usage, fmt::format("there is no table '{}' to export; the tables are {}", table, table_list(true)));
  const bool by_run = *name == "RUN" || *name == "TAB_N" || *name == "RESULT" || *name == "RRU";
  if (run && !by_run) {
    throw Failure(Exit::usage, fmt::format("--run selects rows of RUN, TAB_N, RESULT and RRU; {} has no runs", *name));
  }
  if (run) {
    Stmt exists = db.prepare("SELECT 1 FROM RUN WHERE ID = ?1");
    exists.bind(1, *run);
    if (!exists.step()) throw Failure(Exit::bad_input, fmt::format("there is no run {}", *run));
  }
  if (!db.table_exists(*name)) throw Failure(Exit::bad_input, fmt::format("{} has no table {}", db.name(), *name));

  std::vector<std::string> names;
  std::vector<std::string> keys;
  for (const TableColumn& c : table_columns(db, *name)) {
    names.push_back(c.name);
    if (c.key > 0) keys.push_back(c.name);
  }
  // Rows in the order they were entered where the store keeps it, else by
  // key; a view (MNDC may be one) keeps the order it defines.
  const store::Database::Relation relation = db.relation(*name);
  std::string order;
  if (relation.entry_numbered) {
    order = fmt::format(" ORDER BY {}", db.entry_order());
  } else if (!relation.view && !keys.empty()) {
    order = fmt::format(" ORDER BY {}", fmt::join(keys, ", "));
  }
  const char* run_column = *name == "RUN" ? "ID" : "RUN_ID";
  Stmt rows = db.prepare(fmt::format("SELECT {} FROM {}{}{}", fmt::join(names, ", "), *name,
                                     run ? fmt::format(" WHERE {} = ?1", run_column) : "", order));
  if (run) rows.bind(1, *run);

  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i > 0 ? "," : "") + csv::to_cell(names[i]);
  out += '\n';
  while (rows.step()) {
    for (int c = 0; c < rows.columns(); ++c) {
      if (c > 0) out += ',';
      out += cell(rows, c);
    }
    out += '\n';
  }
  return out;
}

}  // namespace app
