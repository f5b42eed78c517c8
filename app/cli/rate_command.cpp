// pgdta rate: the rate of every loan on one parameter record changes from a
// payroll period on.
#include <fmt/format.h>

#include <memory>

#include "command.hpp"
#include "ledger/rate_change.hpp"
#include "report/output.hpp"

namespace app::cli {

// Registers the rate subcommand: its action hands the parsed values to change_rate and turns the
// events that come back into a message. Parsing writes through references into Args, which the
// returned Command keeps alive through shared ownership. Params, rate and period are required; the
// reason may stay empty.
Command add_rate(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string params;
    // The 0 is only a starting value: --rate is required, so parsing has replaced it before the
    // action runs. No range is checked here; the number goes to change_rate as typed.
    double rate = 0;
    std::string from;
    std::string reason;
    bool dry_run = false;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand(
      "rate", "Change the rate of the loans on one parameter record from a payroll period on");
  add_db_option(app, a->db);
  app->add_option("--params", a->params, "the parameter record whose loans change (CMP.ID, MSP.CMP_ID)")
      ->type_name("CMP_ID")
      ->required();
  app->add_option("--rate", a->rate, "the new rate, in percent per installment period (as CMP.TASA)")
      ->type_name("R")
      ->required();
  app->add_option("--from", a->from, "the first payroll period at the new rate (CPR.ID)")
      ->type_name("PERIOD")
      ->required();
  app->add_option("--reason", a->reason, "why, kept with each loan's event (EVT.REASON)")->type_name("REASON");
  app->add_flag("--dry-run", a->dry_run, "check that the change would be taken, and write nothing");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "Records one event (kind rate) for each loan on the parameters still owing. From the period\n"
      "on their installments are computed at the new rate: run 'pgdta settle --type C' of the\n"
      "period first, which computes them anew and posts nothing, then settle and close it; an\n"
      "ordinary settle of the period is refused until then. Earlier runs keep the old rate.\n"
      "Refused for unknown parameters or ones on the currency table, a rate out of bounds or not\n"
      "above 0, a period closed or skipped, and one already settled for the loans (discard it\n"
      "first). 'pgdta remove-event' takes a loan's change back before the recompute run."));
  // The last member of the Command is an aliasing shared_ptr: it points at the db string but
  // shares ownership of the whole Args, so the path can be read after parsing without a copy made
  // too early.
  return {app, [a] {
            auto db = open_existing(a->db, a->busy_ms);
            // A dry run takes the same call with the flag set, so the message below is built the
            // same way in both cases and only its prefix differs.
            const std::vector<LoanEvent> events = change_rate(*db, a->params, a->rate, a->from, a->reason,
                                                              a->dry_run);
            std::string out = fmt::format("{}rate of parameters {} is {} from period {} for {} loan(s); run 'pgdta "
                                          "settle --period {} --type C' before settling the period\n",
                                          a->dry_run ? "dry run, nothing written: " : "", a->params, a->rate,
                                          a->from, events.size(), a->from);
            // One line follows per event, so a change that returned two events says 2 loan(s) and
            // then lists two loans, each with the event number that remove-event takes.
            for (const LoanEvent& e : events) out += fmt::format("  loan {} (event {})\n", e.loan, e.id);
            print(out);
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
