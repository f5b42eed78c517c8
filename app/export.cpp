/*
 * Turns one table or view into CSV text, built whole in memory: a header of column names, then a
 * line for each row. The request is checked first, so an unknown table, a run filter on a table
 * without runs, or an unknown run ends in a Failure before any row is read. One list of column
 * names feeds both the header and the SELECT, which keeps cells under their headings.
 */
#include "export.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "csv.hpp"
#include "exit_status.hpp"
#include "host/runtime.hpp"
#include "schema.hpp"
#include "table_info.hpp"

namespace app {
namespace {

using host::sqlite::Stmt;

// Goes by the storage class of the value itself, not the column's declared type, since SQLite lets
// one column hold several. Text and blobs both take the default branch.
std::string cell(const Stmt& s, int col) {
  switch (s.type(col)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      return std::to_string(s.integer(col));
    case SQLITE_FLOAT: {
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

std::string export_table(host::sqlite::Db& db, const std::string& table, std::optional<std::int64_t> run) {
  require_schema(db);
  const std::optional<std::string> name = table_named(table, true);
  if (!name) throw Failure(Exit::usage, fmt::format("there is no table '{}' to export; the tables are {}", table, table_list(true)));
  const bool by_run = *name == "RUN" || *name == "TAB_N" || *name == "RESULT" || *name == "RRU";
  if (run && !by_run) {
    throw Failure(Exit::usage, fmt::format("--run selects rows of RUN, TAB_N, RESULT and RRU; {} has no runs", *name));
  }
  // Without this test a mistyped run number would give a file with just a header, which looks like
  // a run without rows.
  if (run) {
    Stmt exists = db.prepare("SELECT 1 FROM RUN WHERE ID = ?1");
    exists.bind(1, *run);
    if (!exists.step()) throw Failure(Exit::bad_input, fmt::format("there is no run {}", *run));
  }
  if (!db.table_exists(*name)) throw Failure(Exit::bad_input, fmt::format("{} has no table {}", db.path(), *name));

  std::vector<std::string> names;
  for (const TableColumn& c : table_columns(db, *name)) names.push_back(c.name);
  // A view (MNDC may be one) has no rowid and keeps the order it defines.
  Stmt kind = db.prepare("SELECT type FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE");
  kind.bind(1, *name);
  const bool view = kind.step() && kind.text(0) == "view";
  // RUN is filtered by its own key, the other three by their reference to it: run 7 of RESULT
  // reads WHERE RUN_ID = ?1 ORDER BY rowid, with 7 bound.
  const char* run_column = *name == "RUN" ? "ID" : "RUN_ID";
  Stmt rows = db.prepare(fmt::format("SELECT {} FROM {}{}{}", fmt::join(names, ", "), *name,
                                     run ? fmt::format(" WHERE {} = ?1", run_column) : "", view ? "" : " ORDER BY rowid"));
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
