// pgdta reopen: undoes the close of a period.
#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "base/key_list.hpp"
#include "base/message.hpp"
#include "command.hpp"
#include "ledger/reopen.hpp"
#include "report/output.hpp"

namespace app::cli {

// Registers the reopen subcommand. Its action calls reopen_period once and then words the outcome
// from the report: a skip undone, or a closed run reopened, with a note on loans whose date was
// left alone. Each of these outcomes exits with 0, and a refusal has to come as an exception from
// below.
Command add_reopen(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string period;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("reopen", "Reopen a closed period, so that it can be corrected and closed again");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the payroll period to reopen (CPR.ID)")->type_name("ID")->required();
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "The run's deductions stop counting in the balances and each loan gets back its last\n"
      "deduction date from before the close (MSP.F_ULT_DSCTO); for a skipped period, the skip is\n"
      "undone. Refused while a later period of the same payroll type is closed or skipped, or has\n"
      "a run for one of its loans."));
  return {app, [a] {
            auto db = open_existing(a->db, a->busy_ms);
            const ReopenReport r = reopen_period(*db, a->period);
            // A skipped period ends here, since the message about loans getting back their
            // deduction date does not apply to it.
            if (r.skipped) {
              print(fmt::format("period {} is no longer skipped (run {} removed)\n", a->period, r.run));
              return 0;
            }
            print(fmt::format("reopened run {} of period {}; {} loan(s) got back their last deduction date\n", r.run,
                              a->period, r.loans));
            // Kept loans are a note and not an error. With two keys in kept, the text counts 2
            // loan(s), gives last_day as the date the close wrote and names both loans.
            if (!r.kept.empty()) {
              say(
                         "pgdta: note: {} loan(s) have another F_ULT_DSCTO than the {} the close wrote, changed "
                         "since; they keep it: {}\n",
                         r.kept.size(), r.last_day, key_list(r.kept));
            }
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
