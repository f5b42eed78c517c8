// pgdta: settles the loan installments of a payroll period kept in SQLite or
// PostgreSQL,
// through the loadable installment module. This file only wires the
// commands (app/cli/) and turns failures into exit statuses.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "cli/command.hpp"
#include "escape.hpp"
#include "exit_status.hpp"
#include "integrity.hpp"
#include "store/database.hpp"

#ifndef PGDTA_VERSION
#  define PGDTA_VERSION "0"
#endif

int main(int argc, char** argv) {
  using app::Exit;
  CLI::App cli{"pgdta: settles the loan installments of a payroll period kept in an SQLite database or on a "
               "PostgreSQL server"};
  cli.footer(app::kExitStatusHelp);
  cli.set_version_flag("--version", fmt::format("pgdta {}", PGDTA_VERSION));
  cli.require_subcommand(1);

  namespace c = app::cli;
  const std::vector<c::Command> commands{
      c::add_init(cli),    c::add_import(cli),    c::add_export(cli),  c::add_settle(cli),
      c::add_close(cli),   c::add_reopen(cli),    c::add_loans(cli),   c::add_statement(cli),
      c::add_periods(cli), c::add_schedule(cli),  c::add_check(cli),   c::add_trace(cli),
      c::add_demo(cli),    c::add_copy(cli),      c::add_skip(cli),
  };

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    return code == 0 ? 0 : static_cast<int>(Exit::usage);
  }

  const c::Command* chosen = nullptr;
  for (const c::Command& command : commands) {
    if (*command.app) chosen = &command;
  }
  if (chosen == nullptr) return static_cast<int>(Exit::usage);

  // A write that failed half-way may leave the file whole only together with
  // its journal. (A run that found another program in the way, or bad input,
  // has written nothing.)
  const auto leave_whole = [chosen] {
    if (chosen->written && !store::leave_whole(*chosen->written)) {
      fmt::print(stderr,
                 "pgdta: the journal {}-journal is left beside the database: keep it with the file, which is whole "
                 "only together with it (SQLite plays it back when the file is next opened)\n",
                 app::escaped(*chosen->written));
    }
  };
  try {
    return chosen->run();
  } catch (const app::Failure& e) {
    if (e.status() == Exit::failure) leave_whole();
    fmt::print(stderr, "pgdta: {}\n", e.what());
    return static_cast<int>(e.status());
  } catch (const store::Error& e) {
    if (e.busy()) {
      fmt::print(stderr, "pgdta: the database is locked by another program; try again when it has finished ({})\n",
                 app::escaped(e.what()));
      return static_cast<int>(Exit::busy);
    }
    if (e.kind() == store::Error::Kind::layout) {
      fmt::print(stderr, "pgdta: {}\n", app::escaped(e.what()));
      return static_cast<int>(Exit::bad_input);
    }
    if (e.kind() == store::Error::Kind::missing) {
      fmt::print(stderr, "pgdta: {}\n", app::escaped(e.what()));
      return static_cast<int>(Exit::usage);
    }
    if (app::is_damage(e)) {
      fmt::print(stderr, "pgdta: {}\n", app::damaged_message(chosen->written ? *chosen->written : "the database",
                                                            {e.what()}));
      return static_cast<int>(Exit::damaged);
    }
    leave_whole();
    fmt::print(stderr, "pgdta: database failure: {}; nothing was changed\n", app::escaped(e.what()));
    return static_cast<int>(Exit::failure);
  } catch (const std::exception& e) {
    leave_whole();
    fmt::print(stderr, "pgdta: {}\n", app::escaped(e.what()));
    return static_cast<int>(Exit::failure);
  }
  return static_cast<int>(Exit::usage);
}
