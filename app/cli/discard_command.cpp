// pgdta discard: takes back a period's unclosed run, as settling it again would.
#include <fmt/format.h>

#include <memory>

#include "base/escape.hpp"
#include "base/message.hpp"
#include "command.hpp"
#include "ledger/discard.hpp"
#include "report/output.hpp"

namespace app::cli {

// Takes back a period's run through discard_run and reports what became of the loans it had
// changed. The options fill a shared Args, which the action reads after parsing. The outcome is
// printed first; up to two notes follow, one for loans left as they are and one for a run that was
// settled on the installments now taken back. Neither note changes the exit status, which is 0
// whenever discard_run returns.
Command add_discard(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string period;
    // Left empty unless --type is given, and passed on empty to mean the ordinary run.
    std::string type;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("discard", "Take back a period's run that is not closed yet, undoing what it changed on the loans");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the payroll period (CPR.ID)")->type_name("ID")->required();
  app->add_option("--type", a->type, "C to take back the period's calculation run (type C); default its ordinary run")
      ->type_name("C");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "Its deductions, trace lines and results are removed, and each loan it changed gets back its\n"
      "installment and rate (CUOTA, TASA), unless they were changed since. Refused for a closed\n"
      "period, and once a run of a later period has changed its loans."));
  return {app, [a] {
            auto db = open_existing(a->db, a->busy_ms);
            const DiscardReport r = discard_run(*db, a->period, a->type);
            // Its run number is dereferenced in the messages below without a test, so discard_run
            // must have set it whenever it returns instead of throwing.
            const Replaced& d = r.discarded;
            print(fmt::format("discarded run {} of period {} (type '{}'); {} loan(s) got back their CUOTA and TASA\n",
                              *d.run, a->period, r.type, d.restored));
            // Loans changed since the run keep their present values and are counted apart from
            // d.restored; naming them tells the user which ones to look at.
            if (!d.kept.empty()) {
              std::string names;
              // The separator goes before each name but the first: 17 and 23 give '17', '23'.
              for (const std::string& k : d.kept) names += fmt::format("{}'{}'", names.empty() ? "" : ", ", k);
              say(
                         "pgdta: note: {} loan(s) rewritten by run {} have changed since; they keep their CUOTA and "
                         "TASA: {}\n",
                         d.kept.size(), *d.run, names);
            }
            // Set when another run used the installments this one wrote back. That run is not
            // undone here, so the user is told to settle again.
            if (r.settled_on_it) {
              say(
                         "pgdta: note: run {} of period {} was settled on the installments run {} wrote back; settle "
                         "the period again to settle it on those put back\n",
                         *r.settled_on_it, a->period, *d.run);
            }
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
