#include "tables/copy.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "base/read_transaction.hpp"
#include "store/database.hpp"
#include "tables/copy_source.hpp"
#include "tables/copy_target.hpp"

namespace app {
namespace {

[[noreturn]] void refuse(const CopyReport& report, const std::vector<Problem>& problems) {
  throw Failure(Exit::bad_input, fmt::format("nothing was copied from {} to {} ({} problem{}):\n{}", report.from,
                                             report.to, problems.size(), problems.size() == 1 ? "" : "s",
                                             describe(problems)));
}

// Both SQLite files, and not one file: the rows can move inside SQLite,
// from the source attached to the target's connection. The source's read
// transaction holds off every commit of it until the target's connection
// holds it too, so that both read the same rows; a source in WAL mode lets
// commits through and is copied row by row instead.
bool moves_inside_sqlite(store::Database& source, const std::string& to) {
  if (source.server() || store::is_server(to)) return false;
  std::error_code same_error;
  if (std::filesystem::exists(to) && std::filesystem::equivalent(source.name(), to, same_error)) return false;
  store::Stmt mode = source.prepare("PRAGMA journal_mode");
  return mode.step() && mode.text(0) != "wal";
}

}  // namespace

CopyReport copy_database(const std::string& from, const std::string& to, int busy_ms) {
  store::OpenOptions source_options;
  source_options.busy_ms = busy_ms;
  const std::unique_ptr<store::Database> source = store::open(from, source_options);
  source->require_layout();

  // Everything is checked before the target is created or its layout brought
  // up to date: a refused copy leaves it as it was, or absent.
  CopyTarget target(to, busy_ms);
  CopyReport report{source->name(), target.name(), 0, 0};
  std::vector<Problem> problems;
  target.note_rows_there(problems);
  // Two passes over the source's rows, in one read transaction so that both
  // see the same: the first checks them, holding none, the second writes
  // them.
  const ReadTransaction read(*source);
  const std::size_t tables = copied_tables(*source).size();
  const bool inside_sqlite = moves_inside_sqlite(*source, to);
  if (problems.empty()) {
    if (inside_sqlite) {
      check_tables_for_file(*source, problems);
    } else {
      scan_tables(*source, target.typed(), problems, [](const TableRows&) {});
    }
  }
  if (!problems.empty()) refuse(report, problems);

  // Another program may have written the target meanwhile.
  if (inside_sqlite) {
    report.rows = target.write_from_file(source->name(), copied_tables(*source), problems);
  } else {
    report.rows = target.write(
      [&](const std::function<void(const TableRows&)>& put) {
        std::vector<Problem> again;
        scan_tables(*source, target.typed(), again, put);
        // The same rows as checked; should they differ, the write is undone.
        if (!again.empty()) refuse(report, again);
      },
      problems);
  }
  report.to = target.name();
  if (!problems.empty()) refuse(report, problems);
  report.tables = static_cast<std::int64_t>(tables);
  return report;
}

}  // namespace app
