// pgdta statement: a loan's postings over all its runs.
#include <memory>

#include "command.hpp"
#include "report/output.hpp"
#include "report/statement.hpp"

namespace app::cli {

Command add_statement(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string loan;
    std::string format = "table";
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("statement", "Show a loan's postings over all runs");
  add_db_option(app, a->db);
  app->add_option("--loan", a->loan, "the loan (MSP.N_PRESTAMO)")->required();
  add_format_option(app, a->format);
  app->footer(footer(
      "One line per run that posted for the loan, in the order the periods end: the run, its\n"
      "period, type, whether it is closed, the deduction and its booked interest and capital,\n"
      "and the balance after it (closed runs only: an open run's capital does not count yet)."));
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            print(render(loan_statement(*db, a->loan), format_of(a->format)));
            return 0;
          }};
}

}  // namespace app::cli
