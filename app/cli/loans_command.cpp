// pgdta loans: where each loan stands.
#include <memory>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "report/loans.hpp"
#include "report/output.hpp"
#include "report/spool.hpp"

namespace app::cli {

// Shows the balance, last deduction and status of loans, for the whole database or for chosen
// loans and employees. Loans pass one at a time from read_loan_standings through a LoansWriter
// into a temporary spool, so the report is not built up in memory here. The spool is printed only
// after the reading and the writer have finished.
Command add_loans(CLI::App& cli) {
  struct Args {
    std::string db;
    // Both filters stay empty when their options are absent, which leaves the report unrestricted.
    std::vector<std::string> loans;
    std::vector<std::string> employees;
    std::string format = "table";
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("loans", "Show where each loan stands: its balance, last deduction and status");
  add_db_option(app, a->db);
  app->add_option("--loan", a->loans, "only this loan, by its number (MSP.N_PRESTAMO); may be repeated")
      ->type_name("LOAN");
  app->add_option("--employee", a->employees, "only this employee's loans (MSP.EMPLEADO); may be repeated")
      ->type_name("EMPLOYEE");
  add_format_option(app, a->format);
  app->footer(footer(
      "Only closed runs count in a balance. A loan is active, paid off (balance 0 or less), not\n"
      "started (no closed run has deducted for it yet), or written off (pgdta write-off)."));
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            db->keep_cache_small();
            // Kept in a temporary file until every loan is read: a report that
            // fails half-way shows nothing.
            Spool spool;
            // The writer hands its text on in pieces through this lambda, which refers to the
            // spool; the spool is therefore declared first and outlives it.
            LoansWriter writer(format_of(a->format), [&spool](std::string_view piece) { spool.write(piece); });
            // The first callback passes the number of decimals to begin, which the writer needs
            // before it can format a loan's amounts; the second passes on one loan per call.
            read_loan_standings(
                *db, {a->loans, a->employees}, [&writer](int decimals) { writer.begin(decimals); },
                [&writer](const LoanStanding& loan) { writer.loan(loan); });
            // Must come before the copy below, so that what the writer puts after the last loan is
            // in the spool too.
            writer.end();
            spool.copy_to([](std::string_view piece) { print(piece); });
            return 0;
          }};
}

}  // namespace app::cli
