// pgdta check: every check a settle makes before its first call, written
// nowhere.
#include <memory>
#include <optional>

#include "base/escape.hpp"
#include "checks/check.hpp"
#include "checks/integrity.hpp"
#include "command.hpp"
#include "report/output.hpp"

namespace app::cli {

Command add_check(CLI::App& cli) {
  struct Args {
    std::string db;
    std::optional<std::string> period;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("check", "Check the database as settle would before it starts, list every problem, change nothing");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the payroll period to check (CPR.ID); default every period not yet closed")
      ->type_name("ID");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer("Ends with status 0 only when settle would start."));
  return {app, [a] {
            // Opened, the file would be whole again, and check would have written it.
            if (const std::optional<std::string> journal = hot_journal_message(a->db)) {
              print(escaped_lines(*journal + "\n"));
              return static_cast<int>(Exit::damaged);
            }
            auto db = open_existing(a->db, a->busy_ms);
            const CheckReport r = check_database(*db, a->period);
            // Its list is made of messages: their data escaped as on standard error.
            print(escaped_lines(describe(r, a->db)));
            return static_cast<int>(status_of(r));
          }};
}

}  // namespace app::cli
