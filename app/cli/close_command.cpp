// pgdta close: a period's run counts in the balances from now on.
#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "base/message.hpp"
#include "command.hpp"
#include "run/close.hpp"
#include "report/output.hpp"

namespace app::cli {

Command add_close(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string period;
    int busy_ms = kDefaultBusyMs;
    bool no_integrity_check = false;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("close", "Close the period's latest run");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the period (CPR.ID)")->required();
  add_busy_timeout_option(app, a->busy_ms);
  app->add_flag("--no-integrity-check", a->no_integrity_check, "skip SQLite's quick_check of the database first");
  app->footer(footer(
      "Its capital postings count in the balances from then on, and each loan with an entry in\n"
      "it is last deducted on the period's F_Fin. 'pgdta reopen' undoes it. Refused (status 3)\n"
      "while an earlier period of its payroll type has an unclosed run, or is neither closed\n"
      "nor skipped though it ends after the first closed one; and when a loan's balance is no\n"
      "longer the one the run was settled on (settle the period again). Earlier periods that\n"
      "can never be settled after the close are named in a note."));
  return {app, [a] {
            auto db = open_existing(a->db, a->busy_ms);
            const CloseReport r = close_period(*db, a->period, !a->no_integrity_check);
            print(fmt::format("closed run {} of period {}; {} loan(s) last deducted on {}\n", r.run, a->period, r.loans,
                              r.last_day));
            if (!r.passed_over.empty()) {
              say("pgdta: note: {}\n", passed_over_note(a->period, r.passed_over));
            }
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
