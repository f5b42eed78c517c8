// pgdta_copy_bench: `pgdta copy` of a generated database into a new file,
// beside its floor, in interleaved rounds: the same rows moved by SQLite
// alone, `INSERT INTO ... SELECT` of each table from the source attached to
// a file that `pgdta init` made (its tables and indexes; not timed), in one
// transaction. Each is timed as a child process (copy) or in this process
// (the floor), by processor time and the clock; the ratio of the medians
// ends it.
#include <sqlite3.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "generator.hpp"
#include "ratio_table.hpp"

namespace {
namespace fs = std::filesystem;

using bench::Measure;
using bench::seconds_of;

Measure run_child(const std::vector<std::string>& args) { return bench::run_child(args, bench::Stderr::discarded); }

// Runs SQL that returns no rows the caller needs, and throws with the statement in the message.
void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // Copied before sqlite3_free releases SQLite's own text.
    const std::string what = error != nullptr ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(fmt::format("{}: {}", sql, what));
  }
}

// Names the columns as the source has them, so that the INSERT matches them by name and not by
// their position in the two files. table_info leaves out generated columns, which an INSERT may
// not name.
std::vector<std::string> column_list(sqlite3* db, const std::string& table) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, fmt::format("SELECT name FROM pragma_table_info('{}', 'src')", table).c_str(), -1, &s, nullptr);
  std::vector<std::string> columns;
  while (sqlite3_step(s) == SQLITE_ROW) columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  return columns;
}

// Every row of every table of `from` into the empty tables of `to`.
Measure insert_select(const fs::path& from, const fs::path& to) {
  // The floor runs in this process, so its processor time is the difference between two readings
  // of the process's total.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  // Opened without SQLITE_OPEN_CREATE: the file and its tables must already be there.
  if (sqlite3_open_v2(to.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    throw std::runtime_error(fmt::format("cannot open {}", to.string()));
  }
  exec(db, fmt::format("ATTACH '{}' AS src", from.string()));
  // Takes the write lock at once and puts all the inserts under one commit instead of one for each
  // table.
  exec(db, "BEGIN IMMEDIATE");
  // The names are collected and the statement finalized before the first insert, so no query on
  // the schema is open while rows are written.
  std::vector<std::string> tables;
  sqlite3_stmt* s = nullptr;
  // Tables named sqlite_... are SQLite's own and are left out.
  sqlite3_prepare_v2(db, "SELECT name FROM src.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1, &s,
                     nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  for (const std::string& t : tables) {
    const std::string columns = fmt::format("{}", fmt::join(column_list(db, t), ", "));
    exec(db, fmt::format("INSERT INTO main.{0} ({1}) SELECT {1} FROM src.{0}", t, columns));
  }
  exec(db, "COMMIT");
  // Closed before the clock is read, so work SQLite does on closing counts in the floor.
  sqlite3_close(db);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // User and system time together: 1.0 + 0.5 s before and 3.0 + 0.75 s after give 2.25 s. The peak
  // memory is not measured here and stays 0.
  return {seconds_of(after.ru_utime) + seconds_of(after.ru_stime) - seconds_of(before.ru_utime) -
              seconds_of(before.ru_stime),
          took.count(), 0.0};
}

std::string secs(double s) { return fmt::format("{:.2f} s", s); }

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"pgdta copy beside INSERT ... SELECT of the same rows"};
  std::int64_t loans = 100000;
  int rounds = 5;
  std::string folder = (fs::temp_directory_path() / "pgdta-copy-bench").string();
  cli.add_option("--loans", loans, "loans of the generated database")->capture_default_str()->check(CLI::PositiveNumber);
  cli.add_option("--rounds", rounds, "rounds; the medians are shown")->capture_default_str()->check(CLI::PositiveNumber);
  cli.add_option("--dir", folder, "where the database and the copies are made")->capture_default_str();
  CLI11_PARSE(cli, argc, argv);
  // run_child uses execv, which does not search PATH, so this must be a path to the program.
  const std::string program = PGDTA_PROGRAM;
  try {
    // A folder for each number of loans, so that databases of different sizes lie side by side.
    const fs::path work = fs::path(folder) / fmt::format("{}", loans);
    fs::create_directories(work);
    const fs::path db = work / "payroll.db";
    // A database from an earlier run is used again as it is; delete it after changing the
    // generator, or the old rows are measured.
    if (!fs::exists(db)) {
      fmt::print("generating {} loans in {}\n", loans, db.string());
      bench::Shape shape;
      shape.loans = loans;
      bench::generate(db.string(), shape);
    }
    const fs::path to = work / "copy.db";
    std::vector<double> copy_cpu, copy_wall, floor_cpu, floor_wall;
    for (int r = 0; r < rounds; ++r) {
      // Interleaved, the order changing from round to round.
      for (int k = 0; k < 2; ++k) {
        // Both sides start without the file: copy makes it itself, and the floor has init make it.
        fs::remove(to);
        // Round 1 runs copy first (k + r = 0), round 2 the floor first (0 + 1 = 1), so neither
        // side always gains from what the other left in the caches.
        if ((k + r) % 2 == 0) {
          const Measure m = run_child({program, "copy", "--from", db.string(), "--to", to.string()});
          copy_cpu.push_back(m.seconds), copy_wall.push_back(m.wall);
          fmt::print("round {}: copy          {:.2f} s ({:.2f} s on the clock)\n", r + 1, m.seconds, m.wall);
        } else {
          // Its measure is dropped, so making the tables and indexes is not counted in the floor.
          run_child({program, "init", "--db", to.string()});
          const Measure m = insert_select(db, to);
          floor_cpu.push_back(m.seconds), floor_wall.push_back(m.wall);
          fmt::print("round {}: INSERT SELECT {:.2f} s ({:.2f} s on the clock)\n", r + 1, m.seconds, m.wall);
        }
      }
    }
    fs::remove(to);
    // Medians keep one disturbed round from moving the result. A copy of 2.4 s over a floor of 2.0
    // s gives the ratio 1.2.
    const double c = bench::median(copy_cpu), f = bench::median(floor_cpu);
    const double cw = bench::median(copy_wall), fw = bench::median(floor_wall);
    bench::print_ratio_table(fmt::format("copy of {} loans, medians of {} rounds:", loans, rounds),
                             {{"copy, processor time", secs(c), secs(f), c / f, 1.5},
                              {"copy, on the clock", secs(cw), secs(fw), cw / fw, std::nullopt}});
  } catch (const std::exception& e) {
    // A failed child or SQL statement ends the whole benchmark here, without a table made from
    // part of the rounds.
    fmt::print(stderr, "pgdta_copy_bench: {}\n", e.what());
    return 1;
  }
  return 0;
}
