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
  CLI::App* app = cli.add_subcommand("close", "Close the period's latest run: its deductions count in the loan balances from then on");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the payroll period to close (CPR.ID)")->type_name("ID")->required();
  add_busy_timeout_option(app, a->busy_ms);
  app->add_flag("--no-integrity-check", a->no_integrity_check, "do not first check the SQLite file for damage (quick_check)");
  app->footer(footer(
      "Each loan in the run gets the period's last day as its last deduction date\n"
      "(MSP.F_ULT_DSCTO); 'pgdta reopen' undoes the close. Refused while an earlier period of the\n"
      "same payroll type is still open, and when a loan's balance changed after the run was\n"
      "settled (settle the period again)."));
  // The last member shares ownership of all the arguments but points at the path alone. The path
  // is still empty when the command is added; read through the pointer after parsing, it is the
  // one the user gave, which damaged_database() can fall back on.
  return {app, [a] {
            auto db = open_existing(a->db, a->busy_ms);
            // The flag says what to leave out and the parameter what to do, hence the negation:
            // without the flag the file is checked.
            const CloseReport r = close_period(*db, a->period, !a->no_integrity_check);
            print(fmt::format("closed run {} of period {}; {} loan(s) last deducted on {}\n", r.run, a->period, r.loans,
                              r.last_day));
            // Periods passed over are only a note: the run is closed by now, and the status stays
            // 0.
            if (!r.passed_over.empty()) {
              say("pgdta: note: {}\n", passed_over_note(a->period, r.passed_over));
            }
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
