// pgdta copy: a whole payroll database into an empty one, between the stores.
#include <fmt/format.h>

#include <memory>

#include "command.hpp"
#include "report/output.hpp"
#include "tables/copy.hpp"

namespace app::cli {

Command add_copy(CLI::App& cli) {
  struct Args {
    std::string from;
    std::string to;
    int busy_ms = kDefaultBusyMs;
  };
  // Shared with the lambda and with the written path below, since both are used after this
  // function has returned.
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("copy", "Copy a whole payroll database into an empty one, in one transaction");
  app->add_option("--from", a->from, "the database to copy: an SQLite file or a postgresql:// address")
      ->type_name(kDbType)
      ->required();
  app->add_option("--to", a->to,
                  "the database to copy into, which must hold no rows; its tables are made if missing (an SQLite "
                  "file or a postgresql:// address)")
      ->type_name(kDbType)
      ->required();
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer("Every row is checked against the target's columns before anything is written."));
  // Only the target is named as written, because the source is just read. When damage is met, both
  // databases are looked at first, and the target is named if neither is found damaged.
  return {app,
          [a] {
            // Takes the two addresses, not open databases, and the one busy timeout given for the
            // whole copy.
            const CopyReport r = copy_database(a->from, a->to, a->busy_ms);
            print(fmt::format("copied {} row(s) of {} table(s) from {} to {}\n", r.rows, r.tables, r.from, r.to));
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->to)};
}

}  // namespace app::cli
