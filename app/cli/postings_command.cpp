// pgdta postings: a period's deductions totalled by concept code, for accounting.
#include <memory>

#include "command.hpp"
#include "report/output.hpp"
#include "report/postings.hpp"

namespace app::cli {

// Registers the postings subcommand, whose action opens the database, totals one period's
// deductions and prints them in the chosen format. The options write into an Args on the heap; the
// lambda's copy of the shared_ptr keeps it alive once this function has returned.
Command add_postings(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string period;
    std::string by = "code";
    std::string format = "table";
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("postings", "Show a period's deductions totalled by concept code, for accounting");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the payroll period (CPR.ID)")->type_name("ID")->required();
  app->add_option("--by", a->by, "what to total by: code, the concept code of the interest or capital part")
      ->type_name(choices_type("code"))
      ->check(CLI::IsMember({"code"}).description(""));
  add_format_option(app, a->format);
  app->footer(footer(
      "The period's closed run; while it has none, its latest run, with the heading saying it is\n"
      "open and does not count yet. The total is the sum of the lines. Refused for a period that\n"
      "was never settled."));
  // The pointer is captured by value, but the fields are read only when the action runs, so it
  // sees what was parsed and not the defaults set above.
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            print(render(period_postings(*db, a->period), format_of(a->format)));
            return 0;
          }};
}

}  // namespace app::cli
