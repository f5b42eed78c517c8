/*
 * Writes the tables of a database as CSV files, with a manifest of their row counts and checksums.
 * export_all scans the tables twice inside one read transaction: once to collect problems before
 * any file is begun, once to write. In the second scan each batch goes to the current TableFile,
 * which buffers lines and passes the same bytes to the folder and the checksum. A batch of another
 * table closes that file and adds its entry to the manifest, which is written after the last
 * table. balances_note stands apart and only builds a warning for exports of a single table.
 */
#include "tables/whole_export.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <vector>

#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "base/read_transaction.hpp"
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
    // Too large for a double, so it reads back as infinity with its sign.
    if (std::isinf(*d)) return *d > 0 ? "9e999" : "-9e999";
    return host::format_real(*d);
  }
  if (const auto* t = std::get_if<std::string>(&v)) {
    std::string c = csv::to_cell(*t);
    // Text "12" in an integer column becomes "12" with its quotes, while the number 12 stays bare.
    // A cell to_cell has already quoted is not quoted again.
    if (kind != store::Kind::text && !c.starts_with('"')) c = '"' + c + '"';
    return c;
  }
  // NULL becomes an empty, unquoted field, which import --all reads back as no value.
  return {};
}

std::string header_line(const store::Table& table) {
  std::string out;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    out += (i > 0 ? "," : "") + csv::to_cell(table.columns[i].name);
  }
  return out + '\n';
}

void add_lines(const TableRows& rows, std::string& out) {
  const std::vector<store::Column>& columns = rows.table->columns;
  for (const std::vector<Value>& row : rows.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      out += cell(row[i], columns[i].kind);
    }
    out += '\n';
  }
}

// One table's file, written as its rows come, with their count and checksum.
class TableFile {
 public:
  TableFile(ExportFolder& folder, const store::Table& table)
      : folder_(folder), table_(table), file_(std::string(table.name) + ".csv") {
    folder_.begin(file_);
    // The header waits in the buffer with the first rows. It is part of the checksum but not of
    // rows_.
    text_ = header_line(table);
  }

  void add(const TableRows& batch) {
    add_lines(batch, text_);
    rows_ += static_cast<std::int64_t>(batch.rows.size());
    // Checked once a batch, so the buffer can grow past 64 KiB by up to one batch's text.
    if (text_.size() >= 64 * 1024) hand_on();
  }

  [[nodiscard]] const store::Table& table() const { return table_; }

  // To be called once, after the last batch: what is still buffered must reach both the file and
  // the checksum before hex() is taken.
  ManifestFile end() {
    hand_on();
    folder_.end();
    return {table_.name, file_, rows_, sha_.hex()};
  }

 private:
  void hand_on() {
    folder_.add(text_);
    sha_.add(text_);
    text_.clear();
  }

  // Both references must outlive this object; table() is also compared by address to tell when the
  // scan has moved on.
  ExportFolder& folder_;
  const store::Table& table_;
  std::string file_;
  std::string text_;
  std::int64_t rows_ = 0;
  Sha256 sha_;
};

}  // namespace

WholeExportReport export_all(store::Database& db, const std::string& dir) {
  db.require_layout();
  ExportFolder folder(dir);
  // Two passes over the rows in one read transaction, so that both see the
  // same: the first checks them, holding none, the second writes them.
  const ReadTransaction read(db);
  std::vector<Problem> problems;
  // The callback ignores the rows, as this pass is run only for the problems it collects.
  scan_tables(db, false, problems, [](const TableRows&) {});
  if (!problems.empty()) {
    throw Failure(Exit::bad_input, fmt::format("nothing was exported from {} ({} problem{}):\n{}", db.name(),
                                               problems.size(), problems.size() == 1 ? "" : "s",
                                               describe(problems)));
  }
  WholeExportReport report{dir, 0, 0};
  Manifest manifest{store::kLayoutVersion, {}};
  std::optional<TableFile> file;
  // The row total is taken from the entry just pushed, so report and manifest agree. The reset
  // comes last because end() still needs the file.
  const auto end_file = [&] {
    manifest.files.push_back(file->end());
    ++report.tables;
    report.rows += manifest.files.back().rows;
    file.reset();
  };
  std::vector<Problem> again;  // none: the same rows as checked
  scan_tables(db, false, again, [&](const TableRows& batch) {
    // Relies on a table's batches arriving one after another; a table that came back later would
    // begin the same file name again.
    if (!file || &file->table() != batch.table) {
      if (file) end_file();
      store::stop_if_interrupted();
      file.emplace(folder, *batch.table);
    }
    file->add(batch);
  });
  // No further batch arrives to close the last table's file, so it is closed here, before the
  // manifest is made from the entries.
  if (file) end_file();
  store::stop_if_interrupted();
  // The manifest goes last because import --all takes a folder without one for an unfinished
  // export. keep() follows it, so a failure up to here still takes the written files back.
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
