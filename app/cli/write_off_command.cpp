// pgdta write-off: a loan's balance left on a date written off, and the loan
// closed.
#include <fmt/format.h>

#include <memory>

#include "base/exit_status.hpp"
#include "command.hpp"
#include "ledger/events.hpp"
#include "report/output.hpp"
#include "store/money.hpp"

namespace app::cli {

// The options write into an Args that the returned action shares, because parsing and the action
// both happen after this function has returned; locals would be gone by then.
Command add_write_off(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string loan;
    std::string date;
    std::string reason;
    bool dry_run = false;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("write-off", "Write off what a loan still owes on a date, and close the loan");
  add_db_option(app, a->db);
  app->add_option("--loan", a->loan, "the loan, by its number (MSP.N_PRESTAMO)")->type_name("LOAN")->required();
  app->add_option("--date", a->date, "the day it is written off on")->type_name("YYYY-MM-DD")->required();
  app->add_option("--reason", a->reason, "why, kept with the write-off (EVT.REASON)")->type_name("REASON");
  app->add_flag("--dry-run", a->dry_run, "show the amount that would be written off, and write nothing");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "The balance left on the date is written off, not deducted from pay: the loan's balance is 0\n"
      "from then on, and settling no longer deducts it (status written off). Refused for a date in\n"
      "a closed period or after a period still to close, for a loan settled in an open run on or\n"
      "after the date (discard it first), and for a loan paid off or written off already."));
  // The last member is an aliasing pointer: it points at a->db but shares ownership of the whole
  // Args, so the path lives as long as its holder does.
  return {app, [a] {
            // The date is read before the database is opened, so a failure here leaves the file
            // unopened.
            const host::Date day = date_option("--date", a->date);
            auto db = open_existing(a->db, a->busy_ms);
            const LoanEvent e = write_off(*db, a->loan, day, a->reason, a->dry_run);
            // write_off fills in both the amount and the decimals it was booked to; value_or only
            // satisfies the optional.
            const std::string amount = store::Money::booked(e.amount.value_or(0), e.decimals).text();
            // In a dry run the event number comes from an insert that was rolled back, so it names
            // no stored event.
            print(fmt::format("{}loan {}: {} written off on {} (event {}); its balance is 0 from then on\n",
                              a->dry_run ? "dry run, nothing written: " : "", e.loan, amount, e.date, e.id));
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
