// pgdta: settles the loan installments of a payroll period kept in SQLite or
// PostgreSQL,
// through the loadable installment module. This file only wires the
// commands (app/cli/) and turns failures into exit statuses.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/message.hpp"
#include "checks/integrity.hpp"
#include "cli/command.hpp"
#include "report/output.hpp"
#include "run/interrupt.hpp"
#include "store/database.hpp"

#ifndef PGDTA_VERSION
#  define PGDTA_VERSION "0"
#endif

namespace {

// A message on standard error, its data escaped there.
template <typename... Args>
void tell(fmt::format_string<Args...> format, Args&&... args) noexcept {
  app::say(format, std::forward<Args>(args)...);
}

// The exit status of the exception being handled, told on standard error.
int failed(const app::cli::Command& chosen, const std::function<void()>& leave_whole) {
  using app::Exit;
  try {
    throw;
  } catch (const app::Failure& e) {
    if (e.status() == Exit::failure) leave_whole();
    tell("pgdta: {}\n", e.message());
    return static_cast<int>(e.status());
  } catch (const store::Error& e) {
    if (e.busy()) {
      tell("pgdta: the database is locked by another program; try again when it has finished ({})\n",
           e.what());
      return static_cast<int>(Exit::busy);
    }
    if (e.kind() == store::Error::Kind::layout) {
      tell("pgdta: {}\n", e.what());
      return static_cast<int>(Exit::bad_input);
    }
    if (e.kind() == store::Error::Kind::missing) {
      tell("pgdta: {}\n", e.what());
      return static_cast<int>(Exit::usage);
    }
    if (app::is_damage(e)) {
      tell("pgdta: {}\n", app::damaged_message(app::cli::damaged_database(chosen), {e.what()}));
      return static_cast<int>(Exit::damaged);
    }
    leave_whole();
    tell("pgdta: database failure: {}; nothing was changed\n", e.what());
    return static_cast<int>(Exit::failure);
  } catch (const std::exception& e) {
    leave_whole();
    tell("pgdta: {}\n", e.what());
    return static_cast<int>(Exit::failure);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using app::Exit;
  app::occupy_closed_standard_streams();
  CLI::App cli{"pgdta: settles the loan installments of a payroll period kept in an SQLite database or on a "
               "PostgreSQL server"};
  cli.get_formatter()->label("SUBCOMMAND", "COMMAND");
  cli.footer(fmt::format("Run 'pgdta COMMAND --help' for what a command does and its options.\n{}",
                         app::kExitStatusPointer));
  cli.set_version_flag("--version", fmt::format("pgdta {}", PGDTA_VERSION));
  cli.require_subcommand(1);

  namespace c = app::cli;
  const std::vector<c::Command> commands{
      c::add_init(cli),      c::add_import(cli),   c::add_export(cli),   c::add_settle(cli),
      c::add_close(cli),     c::add_reopen(cli),   c::add_loans(cli),    c::add_statement(cli),
      c::add_balances(cli),  c::add_postings(cli), c::add_periods(cli),  c::add_schedule(cli),
      c::add_check(cli),     c::add_trace(cli),    c::add_demo(cli),     c::add_copy(cli),
      c::add_discard(cli),   c::add_skip(cli),     c::add_hold(cli),     c::add_write_off(cli), c::add_rate(cli),
      c::add_pay(cli),       c::add_lend(cli),     c::add_events(cli),   c::add_remove_event(cli),
      c::add_serve(cli),     c::add_user(cli),     c::add_complete(cli),
  };
  for (const c::Command& command : commands) {
    if (!command.app->get_group().empty()) command.app->group("Commands");
  }

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (cli.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
      // Alone, the program shows what it can be asked to do.
      tell("{}\npgdta: a command is required: one of those above\n", cli.help());
      return static_cast<int>(Exit::usage);
    }
    const int code = cli.exit(e);
    return code == 0 ? 0 : static_cast<int>(Exit::usage);
  }

  const c::Command* chosen = nullptr;
  for (const c::Command& command : commands) {
    if (*command.app) chosen = &command;
  }
  if (chosen == nullptr) return static_cast<int>(Exit::usage);

  const std::string command = chosen->app->get_name();
  app::handle_signals(chosen->written != nullptr);
  if (chosen->written && app::standard_output_closed()) {
    // What a command that writes reports there would be lost.
    tell("pgdta: standard output is closed, where {} reports what it did; nothing was done\n", command);
    return static_cast<int>(Exit::failure);
  }

  // A write that failed half-way may leave the file whole only together with
  // its journal. (A run that found another program in the way, or bad input,
  // has written nothing.)
  const auto leave_whole = [chosen] {
    if (chosen->written && !store::leave_whole(*chosen->written)) {
      tell("pgdta: the journal {}-journal is left beside the database: keep it with the file, which is whole only "
           "together with it (SQLite plays it back when the file is next opened)\n",
           *chosen->written);
    }
  };
  int status = 0;
  try {
    status = chosen->run();
  } catch (...) {
    // Whatever the signal cut short, the transaction was rolled back.
    if (const int signal = store::interrupted(); signal != 0) {
      leave_whole();
      tell("pgdta: {}\n", app::interrupted_message(command));
      return 128 + signal;
    }
    return failed(*chosen, leave_whole);
  }
  if (store::interrupted() != 0) {
    tell("pgdta: note: interrupted only once {} had done its work, which stands\n", command);
  }
  return status;
}
