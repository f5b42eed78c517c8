// pgdta periods: every period with its runs, and the next one.
#include <memory>

#include "command.hpp"
#include "report/output.hpp"
#include "report/periods.hpp"

namespace app::cli {

Command add_periods(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string format = "table";
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("periods", "Show every period with its runs, and the next one to settle");
  add_db_option(app, a->db);
  add_format_option(app, a->format);
  app->footer(footer(
      "Per period, in the order they end: its payroll type, last day, state (closed; settled,\n"
      "with an open run; not settled; passed over: it ends before a closed period and can no\n"
      "longer be settled), and each run's type, when it was settled and closed, its loans and\n"
      "booked totals. Then the next period that can be settled and closed."));
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            print(render(period_summaries(*db), format_of(a->format)));
            return 0;
          }};
}

}  // namespace app::cli
