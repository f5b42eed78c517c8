// pgdta periods: every period with its runs, and the next one.
#include <memory>

#include "command.hpp"
#include "report/output.hpp"
#include "report/periods.hpp"

namespace app::cli {

// Registers the periods subcommand and returns it with the action that prints the summaries.
// Parsing fills Args through references taken here, so the lambda holds the shared_ptr to keep
// them alive until it runs, after this function has returned.
Command add_periods(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string format = "table";
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("periods", "Show every payroll period with its runs, and the next one to settle");
  add_db_option(app, a->db);
  add_format_option(app, a->format);
  app->footer(footer(
      "A period is closed, settled (its run still open), not settled, or passed over: it ends\n"
      "before a closed period of its payroll and can no longer be settled."));
  return {app, [a] {
            // No busy-timeout option is offered here, so the default wait applies.
            auto db = open_existing(a->db, kDefaultBusyMs);
            db->keep_cache_small();
            print(render(period_summaries(*db), format_of(a->format)));
            return 0;
          }};
}

}  // namespace app::cli
