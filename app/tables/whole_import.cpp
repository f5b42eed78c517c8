#include "tables/whole_import.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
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

constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::size_t kBatchRows = 4096;

// A file read in blocks of whole lines, its checksum taken as it goes.
class FileBlocks {
 public:
  explicit FileBlocks(const fs::path& file) : in_(file, std::ios::binary) {}
  [[nodiscard]] bool opened() const { return static_cast<bool>(in_); }
  // Whether a read failed (not the end of the file).
  [[nodiscard]] bool failed() const { return in_.bad(); }

  // The next block, ending at a line break or the file's end; nullopt at the
  // end.
  std::optional<std::string> next() {
    std::string block = std::move(carried_);
    carried_.clear();
    while (!at_end_) {
      const std::size_t had = block.size();
      block.resize(had + kBlockBytes);
      in_.read(block.data() + had, static_cast<std::streamsize>(kBlockBytes));
      const auto got = static_cast<std::size_t>(in_.gcount());
      block.resize(had + got);
      sum_.add(std::string_view(block).substr(had));
      if (got < kBlockBytes) at_end_ = true;
      const std::size_t line_end = block.rfind('\n');
      if (line_end != std::string::npos && !at_end_) {
        carried_ = block.substr(line_end + 1);
        block.resize(line_end + 1);
        return block;
      }
    }
    if (block.empty()) return std::nullopt;
    return block;
  }
  // The SHA-256 of every byte read, once at the end.
  std::string sum() { return sum_.hex(); }

 private:
  std::ifstream in_;
  Sha256 sum_;
  std::string carried_;
  bool at_end_ = false;
};

// One pass over the file of a manifest's entry, a block at a time: its rows
// handed on a batch at a time, and what is wrong with the file noted as the
// file's problems, in the order they are found in a file read whole.
class FilePass {
 public:
  FilePass(const fs::path& dir, const ManifestFile& entry) : entry_(entry), source_((dir / entry.file).string()) {}

  // Reads the file, handing each batch of its rows to `batch` (a table's
  // first even when it has none) while nothing is wrong with it. Returns the
  // file's problems: none when it is as the manifest has it.
  std::vector<Problem> run(const std::function<void(const TableRows&)>& batch) {
    FileBlocks blocks(source_);
    if (!blocks.opened()) return {problem("the manifest lists it, but it cannot be read (not there, or not readable)")};
    out_.table = store::find_table(entry_.table);
    csv::Reader reader;
    std::optional<Problem> syntax;
    std::vector<Problem> found;
    const auto take = [&] {
      try {
        while (std::optional<csv::Record> r = reader.next()) record(*r, found, batch);
      } catch (const csv::SyntaxError& e) {
        syntax = problem(fmt::format("line {}: {}", e.line(), e.what()));
      }
    };
    while (std::optional<std::string> block = blocks.next()) {
      if (syntax) continue;  // the rest only for its checksum
      reader.feed(*block);
      take();
    }
    if (blocks.failed()) return {problem("the manifest lists it, but it cannot be read (not there, or not readable)")};
    if (!syntax) {
      reader.finish();
      take();
    }
    const std::string sum = blocks.sum();
    if (sum != entry_.sha256) {
      return {problem(fmt::format("its SHA-256 checksum is {}, the manifest's {}: the file was changed after it was "
                                  "exported",
                                  sum, entry_.sha256))};
    }
    if (syntax) return {*syntax};
    if (!header_seen_) return {problem("has no header row")};
    if (rows_ != entry_.rows) {
      found.insert(found.begin(), problem(fmt::format("has {} row(s), the manifest {}", rows_, entry_.rows)));
    }
    if (found.empty() && (!out_.rows.empty() || !handed_)) batch(out_);
    return found;
  }

 private:
  Problem problem(std::string what) const { return {source_, "", "", "", std::move(what)}; }

  void record(const csv::Record& record, std::vector<Problem>& found,
              const std::function<void(const TableRows&)>& batch) {
    if (!header_seen_) {
      header_seen_ = true;
      columns_ = header(record, found);
      return;
    }
    ++rows_;
    if (!columns_) return;
    if (record.fields.size() != columns_->size()) {
      found.push_back(problem(fmt::format("line {}: has {} field(s); the header has {}", record.line,
                                          record.fields.size(), columns_->size())));
      return;
    }
    if (!found.empty()) return;
    if (out_.rows.size() == kBatchRows) {
      batch(out_);
      handed_ = true;
      out_.first += out_.rows.size();
      out_.rows.clear();
    }
    std::vector<Value>& row = out_.rows.emplace_back(out_.table->columns.size());
    for (std::size_t f = 0; f < record.fields.size(); ++f) {
      const std::size_t c = (*columns_)[f];
      row[c] = value_of(record.fields[f], out_.table->columns[c].kind);
    }
  }

  // For each field of the header, the column of the table it names; every
  // column once.
  std::optional<std::vector<std::size_t>> header(const csv::Record& record, std::vector<Problem>& found) const {
    const store::Table& table = *out_.table;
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
        found.push_back(problem(
            fmt::format("line {}: header field {} '{}' is no column of {}", record.line, f + 1, name, table.name)));
        good = false;
      } else if (!seen.emplace(*column, f).second) {
        found.push_back(problem(fmt::format("line {}: header field {} names {} again", record.line, f + 1,
                                            table.columns[*column].name)));
        good = false;
      } else {
        columns.push_back(*column);
      }
    }
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (!seen.contains(c)) {
        found.push_back(problem(fmt::format("line {}: the header has no column {}", record.line, table.columns[c].name)));
        good = false;
      }
    }
    if (!good) return std::nullopt;
    return columns;
  }

  const ManifestFile& entry_;
  std::string source_;
  TableRows out_;
  bool header_seen_ = false;
  bool handed_ = false;
  std::optional<std::vector<std::size_t>> columns_;
  std::int64_t rows_ = 0;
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
  // The first pass checks every file and every value against the target,
  // holding one batch of rows at a time; the second reads the files again as
  // it writes.
  std::vector<Problem> values;
  if (problems.empty()) {
    for (const ManifestFile& entry : manifest.files) {
      const std::vector<Problem> found = FilePass(dir, entry).run([&](const TableRows& batch) {
        for (std::size_t r = 0; r < batch.rows.size(); ++r) {
          for (std::size_t c = 0; c < batch.table->columns.size(); ++c) {
            check_value(batch, r, c, target.typed(), values);
          }
        }
      });
      problems.insert(problems.end(), found.begin(), found.end());
    }
  }
  target.note_rows_there(problems);
  if (!problems.empty()) refuse(report, problems);
  if (!values.empty()) refuse(report, values);

  // Another program may have written the target meanwhile.
  report.rows = target.write(
      [&](const std::function<void(const TableRows&)>& put) {
        for (const ManifestFile& entry : manifest.files) {
          // A file changed since the first pass is found by its checksum
          // once read, and the write undone.
          const std::vector<Problem> again = FilePass(dir, entry).run(put);
          if (!again.empty()) refuse(report, again);
        }
      },
      problems);
  report.to = target.name();
  if (!problems.empty()) refuse(report, problems);
  report.tables = static_cast<std::int64_t>(manifest.files.size());
  return report;
}

}  // namespace app
