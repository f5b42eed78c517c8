// pgdta remove-event: an event taken back.
#include <fmt/format.h>

#include <memory>

#include "command.hpp"
#include "ledger/events.hpp"
#include "report/output.hpp"

namespace app::cli {

// Registers the remove-event subcommand, whose action takes back one event by its number and
// prints what it was. Args lives on the heap because parsing and the action both happen after this
// function has returned.
Command add_remove_event(CLI::App& cli) {
  struct Args {
    std::string db;
    std::int64_t id = 0;
    bool dry_run = false;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("remove-event", "Take back an event of a loan recorded by mistake");
  add_db_option(app, a->db);
  // Required and positive: a missing id, 0 or a negative number is refused while parsing, so the
  // initial 0 never reaches remove_event.
  app->add_option("--id", a->id, "the event, by the number 'pgdta events' shows (EVT.ID)")
      ->type_name("EVENT")
      ->required()
      ->check(CLI::PositiveNumber.description(""));
  app->add_flag("--dry-run", a->dry_run, "check that it would be taken back, and write nothing");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "Refused while a period of the loan's payroll type ending on or after the event's date is\n"
      "closed (reopen it first), or has an open run that settled the loan (discard it first)."));
  return {app, [a] {
            auto db = open_existing(a->db, a->busy_ms);
            // The event comes back by value, so its kind, loan and date can still be named in the
            // message once it has been removed.
            const LoanEvent e = remove_event(*db, a->id, a->dry_run);
            print(fmt::format("{}event {} removed: the {} of loan {} on {}\n",
                              a->dry_run ? "dry run, nothing written: " : "", e.id, e.kind, e.loan, e.date));
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
