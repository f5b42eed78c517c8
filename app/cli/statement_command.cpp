// pgdta statement: a loan's postings over all its runs.
#include <memory>

#include "command.hpp"
#include "report/output.hpp"
#include "report/statement.hpp"

namespace app::cli {

// Registers the statement subcommand, whose action opens the database and prints one loan's
// statement in the chosen format. The lambda shares ownership of Args, because the option
// references must stay valid through parsing and up to the action.
Command add_statement(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string loan;
    std::string format = "table";
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("statement", "Show a loan's deductions over all runs, with its balance after each");
  add_db_option(app, a->db);
  // Required, so the action never asks for a statement with the loan left out.
  app->add_option("--loan", a->loan, "the loan, by its number (MSP.N_PRESTAMO)")->type_name("LOAN")->required();
  add_format_option(app, a->format);
  app->footer(footer(
      "One line per run that deducted for the loan, in the order the periods end, with the\n"
      "installment the module computed (CUOTA) beside the deduction, and one per hold or\n"
      "write-off on its date; only closed runs and write-offs count in the balance."));
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            print(render(loan_statement(*db, a->loan), format_of(a->format)));
            return 0;
          }};
}

}  // namespace app::cli
