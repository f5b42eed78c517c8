#include "command.hpp"

#include <fmt/format.h>

#include "exit_status.hpp"

namespace app::cli {

std::unique_ptr<store::Database> open_existing(const std::string& where, int busy_ms) {
  store::OpenOptions options;
  options.busy_ms = busy_ms;
  return store::open(where, options);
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
  app->add_option("--db", path, kDbHelp)->required();
}

std::string footer(const std::string& more) { return more.empty() ? kExitStatusHelp : more + "\n\n" + kExitStatusHelp; }

}  // namespace app::cli
