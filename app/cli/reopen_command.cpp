// pgdta reopen: undoes the close of a period.
#include <fmt/format.h>

#include <memory>

#include "command.hpp"
#include "output.hpp"
#include "reopen.hpp"

namespace app::cli {

Command add_reopen(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string period;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("reopen", "Reopen the period's closed run");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the period (CPR.ID)")->required();
  app->add_option("--busy-timeout", a->busy_ms, "milliseconds to wait for another program")
      ->check(CLI::NonNegativeNumber);
  app->footer(footer(
      "The run's capital stops counting in the balances and each of its loans gets back the\n"
      "F_ULT_DSCTO it had before the close. The period can then be closed again, or settled\n"
      "again (replacing the run). Refused (status 3) while a later period has a closed run, or\n"
      "a run of its own for a loan of this run, which was settled on the balance this run left."));
  return {app, [a] {
            auto db = open_existing(a->db, a->busy_ms);
            const ReopenReport r = reopen_period(*db, a->period);
            print(fmt::format("reopened run {} of period {}; {} loan(s) got back their last deduction date\n", r.run,
                              a->period, r.loans));
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
