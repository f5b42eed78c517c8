#include "tables/whole_export.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "host/runtime.hpp"
#include "store/run_state.hpp"
#include "tables/copy_source.hpp"
#include "tables/csv.hpp"
#include "tables/export_folder.hpp"
#include "tables/manifest.hpp"
#include "tables/sha256.hpp"
#include "tables/table_info.hpp"

namespace app {
namespace {

// Always the default dialect. A text in a number column is quoted, which
// tells it apart from a number when it is read back.
std::string cell(const Value& v, store::Kind kind) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    if (std::isinf(*d)) return *d > 0 ? "9e999" : "-9e999";
    return host::format_real(*d);
  }
  if (const auto* t = std::get_if<std::string>(&v)) {
    std::string c = csv::to_cell(*t);
    if (kind != store::Kind::text && !c.starts_with('"')) c = '"' + c + '"';
    return c;
  }
  return {};
}

std::string csv_text(const TableRows& rows) {
  const std::vector<store::Column>& columns = rows.table->columns;
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) out += (i > 0 ? "," : "") + csv::to_cell(columns[i].name);
  out += '\n';
  for (const std::vector<Value>& row : rows.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      out += cell(row[i], columns[i].kind);
    }
    out += '\n';
  }
  return out;
}

}  // namespace

WholeExportReport export_all(store::Database& db, const std::string& dir) {
  db.require_layout();
  ExportFolder folder(dir);
  std::vector<Problem> problems;
  const std::vector<TableRows> tables = read_tables(db, false, problems);
  if (!problems.empty()) {
    throw Failure(Exit::bad_input, fmt::format("nothing was exported from {} ({} problem{}):\n{}", db.name(),
                                               problems.size(), problems.size() == 1 ? "" : "s",
                                               describe(problems)));
  }
  WholeExportReport report{dir, 0, 0};
  Manifest manifest{store::kLayoutVersion, {}};
  for (const TableRows& t : tables) {
    store::stop_if_interrupted();
    const std::string text = csv_text(t);
    const std::string file = std::string(t.table->name) + ".csv";
    folder.write(file, text);
    manifest.files.push_back({t.table->name, file, static_cast<std::int64_t>(t.rows.size()), sha256_hex(text)});
    ++report.tables;
    report.rows += static_cast<std::int64_t>(t.rows.size());
  }
  store::stop_if_interrupted();
  folder.write_last(kManifestFile, manifest_json(manifest));
  folder.keep();
  return report;
}

std::optional<std::string> balances_note(store::Database& db, const std::string& table) {
  if (table_named(table, true) != "MSP") return std::nullopt;
  store::Stmt closed = db.prepare(fmt::format("SELECT count(*) FROM RUN WHERE {}", store::closed_run("")));
  if (!closed.step() || closed.integer(0) == 0) return std::nullopt;
  return fmt::format(
      "{} has {} closed run(s): MSP's rows give each loan's full amount, and its balance is that amount less "
      "what closed runs posted, which this file does not carry; only 'pgdta export --all' (with 'pgdta import "
      "--all') or 'pgdta copy' keeps the balances",
      db.name(), closed.integer(0));
}

}  // namespace app
