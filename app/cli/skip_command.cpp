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

// Registers the skip subcommand, whose action marks one period as skipped through skip_period and
// reports the run number that records it. Args is shared with the returned Command, since parsing
// fills it only after this function has returned.
Command add_skip(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string period;
    std::string reason;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("skip", "Mark a payroll period as deliberately not deducted");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the payroll period to skip (CPR.ID)")->type_name("ID")->required();
  // Optional: without it the reason goes to skip_period as an empty string.
  app->add_option("--reason", a->reason, "why, kept with the period (RUN.NOTE)")->type_name("REASON");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "Nothing is deducted and no loan's last deduction date moves, but the period counts as\n"
      "closed, so the periods after it can be closed. Refused for a period that is settled or\n"
      "closed, or could not be closed now. 'pgdta reopen' undoes it while no later period of the\n"
      "same payroll type is closed or skipped."));
  return {app, [a] {
            auto db = open_existing(a->db, a->busy_ms);
            const SkipReport r = skip_period(*db, a->period, a->reason);
            print(fmt::format("skipped period {} (run {}); nothing is deducted for {}\n", a->period, r.run,
                              r.last_day));
            // Periods passed over by this skip are told in a note of their own after the main
            // message. The skip has been done by then, so the note leaves the exit status at 0.
            if (!r.passed_over.empty()) {
              say("pgdta: note: {}\n", passed_over_note(a->period, r.passed_over));
            }
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
