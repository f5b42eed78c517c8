// pgdta balances: every loan's balance on a day, its next deduction and maturity.
#include <fmt/format.h>

#include <memory>
#include <optional>

#include "base/exit_status.hpp"
#include "command.hpp"
#include "report/balances.hpp"
#include "report/balances_writer.hpp"
#include "report/output.hpp"
#include "report/spool.hpp"
#include "run/module.hpp"

namespace app::cli {
namespace {

// Filled when the command line is parsed and read by run() afterwards. The day stays text until
// then, so that run() can refuse it with a message naming the option.
struct Args {
  std::string db;
  std::string as_of;
  std::string format = "table";
  bool no_projection = false;
  std::optional<std::string> module;
};

int run(const Args& a) {
  BalancesOptions options;
  // Parsed before the module is loaded and the database opened, so a wrong date ends the command
  // before either.
  options.as_of = date_option("--as-of", a.as_of);
  std::optional<Module> module;
  if (!a.no_projection) {
    // The options hold only a pointer to the module, so it lives in this function's scope and
    // outlasts read_balances(). With --no-projection no module is loaded, and the pointer keeps
    // its default.
    module.emplace(module_path(a.module));
    options.module = &*module;
  }
  auto db = open_existing(a.db, kDefaultBusyMs);
  // Kept in a temporary file until every loan is read: a report that fails
  // half-way shows nothing.
  Spool spool;
  // The writer's output goes to the spool through a reference, so the spool has to be declared
  // first and outlive it.
  BalancesWriter writer(format_of(a.format), [&spool](std::string_view piece) { spool.write(piece); });
  read_balances(
      *db, options, [&writer](const BalancesHead& head) { writer.begin(head); },
      [&writer](const LoanBalance& loan) { writer.loan(loan); });
  // Must come before the copy, or what the writer puts at the end of the report would be lacking
  // from what is printed.
  writer.end();
  spool.copy_to([](std::string_view piece) { print(piece); });
  return 0;
}

}  // namespace

Command add_balances(CLI::App& cli) {
  // The options keep references to these fields and fill them after this function has returned;
  // the lambda's copy of the pointer keeps them alive until the command runs.
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("balances", "Show every loan's balance on a day, with its next deduction and when it is paid off");
  add_db_option(app, a->db);
  app->add_option("--as-of", a->as_of, "the day the balances are taken on")->type_name("YYYY-MM-DD")->required();
  add_format_option(app, a->format);
  app->add_flag("--no-projection", a->no_projection,
                "leave out the projected next deduction and payoff date: quick, for a large payroll");
  app->add_option("--module", a->module, "the installment module to load (default: as for settle)")
      ->type_name(kFileType);
  app->footer(footer(
      "The balance on the day counts the closed runs of periods ending by then. The next deduction\n"
      "is the first period after the day in which the loan is deducted: what its closed run took\n"
      "(marked *), else what 'pgdta schedule' projects; the maturity is the end of the period of\n"
      "its last installment. Totals by payroll type, by loan parameters (CMP_ID) and in all.\n"
      "Projecting takes some milliseconds a period for each loan."));
  // No written database is named, as this command only reads.
  return {app, [a] { return run(*a); }};
}

}  // namespace app::cli
