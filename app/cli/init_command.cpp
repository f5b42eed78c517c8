// pgdta init: the database's tables, made or brought up to date.
#include <fmt/format.h>

#include <memory>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "store/layout.hpp"
#include "store/postgres/schema_name.hpp"

namespace app::cli {

// Makes the payroll tables in a new database or brings an existing one up to the present layout,
// then prints the layout version. The work is in opening with the create mode and calling
// create_layout; this command adds the options and checks the schema's name. Its two settings are
// shared strings, as the options write to them and the action reads them after this function has
// returned.
Command add_init(CLI::App& cli) {
  auto db_path = std::make_shared<std::string>();
  auto schema = std::make_shared<std::string>();
  CLI::App* app = cli.add_subcommand("init", "Make the payroll tables in a new database, or bring an older database up to date");
  add_db_option(app, *db_path);
  app->add_option("--schema", *schema,
                  "on a PostgreSQL server, the schema to make the tables in, made if missing (default: the "
                  "address's search_path, else public)")
      ->type_name("NAME");
  app->footer(footer(""));
  return {app, [db_path, schema] {
            // Empty means --schema was not given, and the choice is left to the address. A name
            // that is given is checked before the database is opened, so a bad one is reported as
            // usage with nothing made.
            if (!schema->empty()) {
              if (auto problem = store::postgres::schema_name_problem(*schema)) {
                throw Failure(Exit::usage, *problem);
              }
            }
            store::OpenOptions options;
            // The create mode lets this command start from a database that does not exist yet,
            // where others go through open_existing.
            options.mode = store::Database::Mode::create;
            options.schema = *schema;
            const std::unique_ptr<store::Database> db = store::open(*db_path, options);
            db->create_layout();
            print(fmt::format("{}: tables ready (layout version {})\n", db->name(), store::kLayoutVersion));
            return 0;
          },
          db_path};
}

}  // namespace app::cli
