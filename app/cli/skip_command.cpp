// pgdta skip: a period deliberately not deducted.
#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "base/message.hpp"
#include "command.hpp"
#include "ledger/period_close.hpp"
#include "ledger/skip.hpp"
#include "report/output.hpp"

namespace app::cli {

Command add_skip(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string period;
    std::string reason;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("skip", "Mark a period as deliberately not deducted");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the period (CPR.ID)")->required();
  app->add_option("--reason", a->reason, "why, kept in RUN.NOTE");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "The period gets a run of its own, closed and skipped: it posts nothing and moves no\n"
      "loan's F_ULT_DSCTO, and counts as closed for the order of its payroll type, so the\n"
      "periods after it can be closed. Refused (status 3) for a period with a closed run or an\n"
      "unclosed ordinary run, or one that could not be closed now. 'pgdta reopen' undoes it\n"
      "while no later period of its payroll type is closed or skipped."));
  return {app, [a] {
            auto db = open_existing(a->db, a->busy_ms);
            const SkipReport r = skip_period(*db, a->period, a->reason);
            print(fmt::format("skipped period {} (run {}); nothing is deducted for {}\n", a->period, r.run,
                              r.last_day));
            if (!r.passed_over.empty()) {
              say("pgdta: note: {}\n", passed_over_note(a->period, r.passed_over));
            }
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
