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
#include "store/dates.hpp"

namespace app::cli {
namespace {

struct Args {
  std::string db;
  std::string as_of;
  std::string format = "table";
  bool no_projection = false;
  std::optional<std::string> module;
};

int run(const Args& a) {
  BalancesOptions options;
  const auto day = store::parse_iso_date(a.as_of);
  if (!day || *day == 0) throw Failure(Exit::usage, fmt::format("--as-of {} is not a date (YYYY-MM-DD)", a.as_of));
  options.as_of = *day;
  std::optional<Module> module;
  if (!a.no_projection) {
    module.emplace(module_path(a.module));
    options.module = &*module;
  }
  auto db = open_existing(a.db, kDefaultBusyMs);
  // Kept in a temporary file until every loan is read: a report that fails
  // half-way shows nothing.
  Spool spool;
  BalancesWriter writer(format_of(a.format), [&spool](std::string_view piece) { spool.write(piece); });
  read_balances(
      *db, options, [&writer](const BalancesHead& head) { writer.begin(head); },
      [&writer](const LoanBalance& loan) { writer.loan(loan); });
  writer.end();
  spool.copy_to([](std::string_view piece) { print(piece); });
  return 0;
}

}  // namespace

Command add_balances(CLI::App& cli) {
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("balances", "Show every loan's balance on a day, its next deduction and maturity");
  add_db_option(app, a->db);
  app->add_option("--as-of", a->as_of, "the day YYYY-MM-DD the balances are taken on")->required();
  add_format_option(app, a->format);
  app->add_flag("--no-projection", a->no_projection,
                "leave out the projected next deduction and maturity (fast, for a large payroll)");
  app->add_option("--module", a->module, "the module file (default: $PGDTA_MODULE, then beside the program)");
  app->footer(footer(
      "Per loan: the amount, the balance on the day (the amount less the booked capital of the\n"
      "closed runs of periods ending on or before it), the interest and capital those runs\n"
      "booked, the next deduction (the first period of the loan's payroll type ending after the\n"
      "day in which it is deducted, and the amount: what the closed run deducted when that period\n"
      "is closed, marked *, else what 'pgdta schedule' projects) and the maturity (the end of the\n"
      "period of its last installment as projected, or of the period that paid it off). A loan\n"
      "paid off by the day shows 0 and no next deduction. Totals by payroll type, by parameter\n"
      "record (CMP_ID) and in all; csv has the loans' rows only. Projecting takes some\n"
      "milliseconds a period a loan; --no-projection reads the balances alone."));
  return {app, [a] { return run(*a); }};
}

}  // namespace app::cli
