// pgdta hold: nothing is deducted from a loan in one payroll period.
#include <fmt/format.h>

#include <memory>

#include "command.hpp"
#include "ledger/events.hpp"
#include "report/output.hpp"

namespace app::cli {

// Records that a loan is passed over in one payroll period. The options fill a shared Args; the
// action opens the database, leaves the checks and the writing to hold_period, and prints the
// event it returns. A refusal leaves as an exception, so the closing message is reached only for a
// hold that was taken or, in a dry run, would be.
Command add_hold(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string loan;
    std::string period;
    // Optional: without --reason an empty text is passed on.
    std::string reason;
    bool dry_run = false;
    int busy_ms = kDefaultBusyMs;
  };
  // Owned jointly by the action and the returned pointer, because the options refer to its fields
  // long after this function has ended.
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("hold", "Deduct nothing from a loan in one payroll period; its term grows by one");
  add_db_option(app, a->db);
  app->add_option("--loan", a->loan, "the loan, by its number (MSP.N_PRESTAMO)")->type_name("LOAN")->required();
  app->add_option("--period", a->period, "the payroll period it is held in (CPR.ID)")->type_name("ID")->required();
  app->add_option("--reason", a->reason, "why, kept with the hold (EVT.REASON)")->type_name("REASON");
  app->add_flag("--dry-run", a->dry_run, "check that the hold would be taken, and write nothing");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "Settling the period passes over the loan (status held): nothing is posted and its last\n"
      "deduction date stays. The installment held is deducted after the others: the loan ends\n"
      "one period later. Refused for a period of another payroll type, closed or skipped, already\n"
      "settled for the loan (discard it first), and for a loan paid off or written off.\n"
      "'pgdta remove-event' takes a hold back while its period is not closed."));
  return {app, [a] {
            auto db = open_existing(a->db, a->busy_ms);
            // A dry run takes the same call with a flag, so it goes by the same rules as a real
            // hold instead of a second copy of them here.
            const LoanEvent e = hold_period(*db, a->loan, a->period, a->reason, a->dry_run);
            // Loan, period and number come from the returned event, not from the text typed. In a
            // dry run the prefix says that nothing was written, though the rest of the line reads
            // the same.
            print(fmt::format("{}loan {} held in period {} (event {}): nothing is deducted from it there\n",
                              a->dry_run ? "dry run, nothing written: " : "", e.loan, e.period, e.id));
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
