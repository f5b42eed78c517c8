// pgdta: settles the loan installments of a payroll period kept in SQLite,
// through the loadable installment module. This file only wires the
// commands (app/cli/) and turns failures into exit statuses.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "cli/command.hpp"
#include "exit_status.hpp"
#include "host/sqlite/db.hpp"

#ifndef PGDTA_VERSION
#  define PGDTA_VERSION "0"
#endif

int main(int argc, char** argv) {
  using app::Exit;
  CLI::App cli{"pgdta: settles the loan installments of a payroll period kept in an SQLite database"};
  cli.footer(app::kExitStatusHelp);
  cli.set_version_flag("--version", fmt::format("pgdta {}", PGDTA_VERSION));
  cli.require_subcommand(1);

  namespace c = app::cli;
  const std::vector<c::Command> commands{
      c::add_init(cli),    c::add_import(cli),    c::add_export(cli),  c::add_settle(cli),
      c::add_close(cli),   c::add_reopen(cli),    c::add_loans(cli),   c::add_statement(cli),
      c::add_periods(cli), c::add_schedule(cli),  c::add_trace(cli),   c::add_demo(cli),
  };

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    return code == 0 ? 0 : static_cast<int>(Exit::usage);
  }

  try {
    for (const c::Command& command : commands) {
      if (*command.app) return command.run();
    }
  } catch (const app::Failure& e) {
    fmt::print(stderr, "pgdta: {}\n", e.what());
    return static_cast<int>(e.status());
  } catch (const host::sqlite::DbError& e) {
    if (e.busy()) {
      fmt::print(stderr, "pgdta: the database is locked by another program; try again when it has finished ({})\n",
                 e.what());
      return static_cast<int>(Exit::busy);
    }
    fmt::print(stderr, "pgdta: database failure: {}; nothing was changed\n", e.what());
    return static_cast<int>(Exit::failure);
  } catch (const std::exception& e) {
    fmt::print(stderr, "pgdta: {}\n", e.what());
    return static_cast<int>(Exit::failure);
  }
  return static_cast<int>(Exit::usage);
}
