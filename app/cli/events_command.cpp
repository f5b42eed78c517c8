// pgdta events: a loan's holds and write-offs.
#include <memory>

#include "base/read_transaction.hpp"
#include "command.hpp"
#include "ledger/events.hpp"
#include "report/events.hpp"
#include "report/output.hpp"

namespace app::cli {

// Lists what has been recorded against one loan, with the numbers that remove-event takes. The
// action checks the layout, reads the events inside a read transaction, and renders them once that
// has ended. It writes nothing to the database.
Command add_events(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string loan;
    std::string format = "table";
  };
  auto a = std::make_shared<Args>();
  CLI::App* app =
      cli.add_subcommand("events", "Show a loan's events (holds, write-offs, rates, payments, top-ups), numbered");
  add_db_option(app, a->db);
  app->add_option("--loan", a->loan, "the loan, by its number (MSP.N_PRESTAMO)")->type_name("LOAN")->required();
  add_format_option(app, a->format);
  app->footer(footer(
      "In the order of their dates, with who recorded each and when. The number is what\n"
      "'pgdta remove-event --id' takes."));
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            db->require_layout();
            // Declared outside the block so that the events outlive the transaction, which ends at
            // the closing brace; rendering and a slow terminal then do not hold it open.
            std::vector<LoanEvent> events;
            {
              const ReadTransaction read(*db);
              events = loan_events(*db, a->loan);
            }
            // format_of is applied only here, after the reading.
            print(render(a->loan, events, format_of(a->format)));
            return 0;
          }};
}

}  // namespace app::cli
