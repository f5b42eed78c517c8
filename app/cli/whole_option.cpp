/*
 * Makes --all and one table's options exclude one another, and fails a parse that gives neither.
 */
#include "whole_option.hpp"

namespace app::cli {

void add_whole_option(CLI::App* app, std::optional<std::string>& dir, const std::vector<CLI::Option*>& one_table,
                      const char* help) {
  CLI::Option* all = app->add_option("--all", dir, help)->type_name("DIR");
  for (CLI::Option* o : one_table) all->excludes(o);
  // front() on an empty vector is undefined, so callers pass at least one option, with --table
  // first.
  CLI::Option* table = one_table.front();
  // The callback runs once parsing is over, when both counts are final; it copies the option
  // pointers, which CLI11's app owns.
  app->callback([all, table] {
    if (all->count() == 0 && table->count() == 0) throw CLI::RequiredError("--table or --all");
  });
}

}  // namespace app::cli
