#include "command.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "exit_status.hpp"

namespace app::cli {

std::unique_ptr<host::sqlite::Db> open_existing(const std::string& path, int busy_ms) {
  if (!std::filesystem::exists(path)) {
    throw Failure(Exit::usage, fmt::format("there is no database {}; create it with 'pgdta init --db {}'", path, path));
  }
  auto db = std::make_unique<host::sqlite::Db>(path, host::sqlite::Db::Mode::existing);
  db->busy_timeout(busy_ms);
  return db;
}

void add_format_option(CLI::App* app, std::string& name) {
  app->add_option("--format", name, "output: table, csv or json")->check(CLI::IsMember({"table", "csv", "json"}));
}

Format format_of(const std::string& name) {
  if (name == "csv") return Format::csv;
  if (name == "json") return Format::json;
  return Format::table;
}

void add_db_option(CLI::App* app, std::string& path) {
  app->add_option("--db", path, "SQLite database file")->required();
}

std::string footer(const std::string& more) { return more.empty() ? kExitStatusHelp : more + "\n\n" + kExitStatusHelp; }

}  // namespace app::cli
