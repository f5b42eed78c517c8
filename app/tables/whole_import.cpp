#include "tables/whole_import.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "host/text.hpp"
#include "tables/copy_target.hpp"
#include "tables/csv.hpp"
#include "tables/manifest.hpp"
#include "tables/sha256.hpp"
#include "tables/table_rows.hpp"

namespace app {
namespace {
namespace fs = std::filesystem;

std::optional<std::string> contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// What a field of a column of `kind` stands for, as export --all wrote it:
// an empty field no value, a quoted field a text, and in a number column an
// unquoted number a number.
Value value_of(const csv::Field& field, store::Kind kind) {
  if (field.empty()) return {};
  if (field.quoted || kind == store::Kind::text) return csv::from_cell(field);
  const char* begin = field.text.data();
  const char* end = begin + field.text.size();
  if (kind == store::Kind::integer) {
    std::int64_t i = 0;
    const auto [at, ec] = std::from_chars(begin, end, i);
    if (ec == std::errc{} && at == end) return i;
  }
  double d = 0;
  const auto [at, ec] = std::from_chars(begin, end, d);
  if (at == end && ec == std::errc{}) return d;
  // 9e999 is infinity, as SQLite reads it.
  if (at == end && ec == std::errc::result_out_of_range) return std::strtod(field.text.c_str(), nullptr);
  return csv::from_cell(field);
}

class Reader {
 public:
  Reader(fs::path dir, std::vector<Problem>& problems) : dir_(std::move(dir)), problems_(problems) {}

  // The rows of the table `entry` lists, when its file is as the manifest
  // has it.
  std::optional<TableRows> read(const ManifestFile& entry) {
    const fs::path file = dir_ / entry.file;
    source_ = file.string();
    const std::optional<std::string> text = contents(file);
    if (!text) return problem("the manifest lists it, but it cannot be read (not there, or not readable)");
    const std::string sum = sha256_hex(*text);
    if (sum != entry.sha256) {
      return problem(fmt::format("its SHA-256 checksum is {}, the manifest's {}: the file was changed after it was "
                                 "exported",
                                 sum, entry.sha256));
    }
    std::vector<csv::Record> records;
    try {
      records = csv::read(*text);
    } catch (const csv::SyntaxError& e) {
      return problem(fmt::format("line {}: {}", e.line(), e.what()));
    }
    if (records.empty()) return problem("has no header row");
    const std::int64_t rows = static_cast<std::int64_t>(records.size()) - 1;
    if (rows != entry.rows) problem(fmt::format("has {} row(s), the manifest {}", rows, entry.rows));
    TableRows out;
    out.table = store::find_table(entry.table);
    const std::optional<std::vector<std::size_t>> columns = header(records.front(), *out.table);
    if (!columns) return std::nullopt;
    bool whole = true;
    for (std::size_t r = 1; r < records.size(); ++r) {
      const csv::Record& record = records[r];
      if (record.fields.size() != columns->size()) {
        problem(fmt::format("line {}: has {} field(s); the header has {}", record.line, record.fields.size(),
                            columns->size()));
        whole = false;
        continue;
      }
      std::vector<Value> row(out.table->columns.size());
      for (std::size_t f = 0; f < record.fields.size(); ++f) {
        const std::size_t c = (*columns)[f];
        row[c] = value_of(record.fields[f], out.table->columns[c].kind);
      }
      out.rows.push_back(std::move(row));
    }
    if (!whole || rows != entry.rows) return std::nullopt;
    return out;
  }

 private:
  std::nullopt_t problem(std::string what) {
    problems_.push_back({source_, "", "", "", std::move(what)});
    return std::nullopt;
  }

  // For each field of the header, the column of `table` it names; every
  // column once.
  std::optional<std::vector<std::size_t>> header(const csv::Record& record, const store::Table& table) {
    std::vector<std::size_t> columns;
    std::map<std::size_t, std::size_t> seen;
    bool good = true;
    for (std::size_t f = 0; f < record.fields.size(); ++f) {
      const std::string name = csv::from_cell(record.fields[f]);
      std::optional<std::size_t> column;
      for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (host::upper(table.columns[c].name) == host::upper(name)) column = c;
      }
      if (!column) {
        problem(fmt::format("line {}: header field {} '{}' is no column of {}", record.line, f + 1, name, table.name));
        good = false;
      } else if (!seen.emplace(*column, f).second) {
        problem(fmt::format("line {}: header field {} names {} again", record.line, f + 1, table.columns[*column].name));
        good = false;
      } else {
        columns.push_back(*column);
      }
    }
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (!seen.contains(c)) {
        problem(fmt::format("line {}: the header has no column {}", record.line, table.columns[c].name));
        good = false;
      }
    }
    if (!good) return std::nullopt;
    return columns;
  }

  fs::path dir_;
  std::vector<Problem>& problems_;
  std::string source_;
};

[[noreturn]] void refuse(const WholeImportReport& report, const std::vector<Problem>& problems) {
  throw Failure(Exit::bad_input, fmt::format("nothing was imported from {} into {} ({} problem{}):\n{}", report.dir,
                                             report.to, problems.size(), problems.size() == 1 ? "" : "s",
                                             describe(problems)));
}

}  // namespace

WholeImportReport import_all(const std::string& dir, const std::string& to, int busy_ms) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    throw Failure(Exit::usage, fmt::format("there is no folder {} to import; give the folder 'pgdta export --all' "
                                           "wrote",
                                           dir));
  }
  const fs::path manifest_path = fs::path(dir) / kManifestFile;
  const std::optional<std::string> manifest_text = contents(manifest_path);
  if (!manifest_text) {
    throw Failure(Exit::bad_input, fmt::format("{} has no {}: it holds no finished 'pgdta export --all'; nothing was "
                                               "imported",
                                               dir, kManifestFile));
  }

  // Everything is checked before the target is created or its layout brought
  // up to date, as copy does.
  CopyTarget target(to, busy_ms, "import");
  WholeImportReport report{dir, target.name(), 0, 0};
  std::vector<Problem> problems;
  const Manifest manifest = read_manifest(*manifest_text, manifest_path.string(), problems);
  std::vector<TableRows> tables;
  if (problems.empty()) {
    Reader reader(dir, problems);
    for (const ManifestFile& entry : manifest.files) {
      if (std::optional<TableRows> rows = reader.read(entry)) tables.push_back(std::move(*rows));
    }
  }
  target.note_rows_there(problems);
  if (!problems.empty()) refuse(report, problems);
  for (const TableRows& t : tables) {
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      for (std::size_t c = 0; c < t.table->columns.size(); ++c) check_value(t, r, c, target.typed(), problems);
    }
  }
  if (!problems.empty()) refuse(report, problems);

  // Another program may have written the target meanwhile.
  report.rows = target.write(tables, problems);
  report.to = target.name();
  if (!problems.empty()) refuse(report, problems);
  report.tables = static_cast<std::int64_t>(tables.size());
  return report;
}

}  // namespace app
