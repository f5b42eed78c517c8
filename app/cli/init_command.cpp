// pgdta init: the database's tables, made or brought up to date.
#include <fmt/format.h>

#include <memory>

#include "command.hpp"
#include "output.hpp"
#include "schema.hpp"

namespace app::cli {

Command add_init(CLI::App& cli) {
  auto db_path = std::make_shared<std::string>();
  CLI::App* app = cli.add_subcommand("init", "Create the database's tables, or bring an older layout up to date");
  add_db_option(app, *db_path);
  app->footer(footer(""));
  return {app, [db_path] {
            host::sqlite::Db db(*db_path, host::sqlite::Db::Mode::create);
            db.busy_timeout(kDefaultBusyMs);
            create_schema(db);
            print(fmt::format("{}: tables ready (layout version {})\n", *db_path, kSchemaVersion));
            return 0;
          }};
}

}  // namespace app::cli
