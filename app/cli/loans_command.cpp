// pgdta loans: where each loan stands.
#include <memory>
#include <vector>

#include "command.hpp"
#include "report/loans.hpp"
#include "report/output.hpp"

namespace app::cli {

Command add_loans(CLI::App& cli) {
  struct Args {
    std::string db;
    std::vector<std::string> loans;
    std::vector<std::string> employees;
    std::string format = "table";
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("loans", "Show where each loan stands");
  add_db_option(app, a->db);
  app->add_option("--loan", a->loans, "this loan (repeatable)");
  app->add_option("--employee", a->employees, "this employee's loans (repeatable)");
  add_format_option(app, a->format);
  app->footer(footer(
      "Per loan: the amount, the balance (the amount less the booked capital of closed runs),\n"
      "what its last deduction took (interest + capital of its latest closed run with postings),\n"
      "the stored installment (booked) and rate, the closed runs that posted for it, the last\n"
      "deduction date, and a status: active, paid off (balance 0 or less), or not started (no\n"
      "closed run has posted for it yet)."));
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            print(render(loan_standings(*db, {a->loans, a->employees}), format_of(a->format)));
            return 0;
          }};
}

}  // namespace app::cli
