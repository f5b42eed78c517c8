#pragma once
// What the commands of the program share: how each is added to the command
// line and run, the database it opens, its output formats.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/runtime.hpp"
#include "report/report.hpp"
#include "store/database.hpp"

namespace app::cli {

// A command as it was added: its part of the command line, and what runs it
// once the line is parsed (the program's exit status, or a thrown Failure).
struct Command {
  Command(CLI::App* command_line, std::function<int()> runs, std::shared_ptr<const std::string> writes = nullptr)
      : app(command_line), run(std::move(runs)), written(std::move(writes)) {}

  CLI::App* app = nullptr;
  std::function<int()> run;
  // The database the command writes, when it writes one: after a failed
  // write its journal is played back, so that the file is whole on its own.
  std::shared_ptr<const std::string> written;
};

// The database of `command` that a damage it met is in, for the message:
// of the databases it names, the one found damaged (the one it writes, when
// none is found so).
std::string damaged_database(const Command& command);

inline constexpr int kDefaultBusyMs = 5000;

// An existing database (a file, or a postgresql:// URI), waiting up to
// `busy_ms` for another program's transaction; no such file or server
// database is bad usage.
std::unique_ptr<store::Database> open_existing(const std::string& where, int busy_ms);

// --format table|csv|json into `name`.
void add_format_option(CLI::App* app, std::string& name);
Format format_of(const std::string& name);

// --busy-timeout MS into `busy_ms`: 0 or more milliseconds, as many as an int holds.
void add_busy_timeout_option(CLI::App* app, int& busy_ms,
                             const char* help = "how long to wait while another program is using the database, in "
                                                "milliseconds (default 5000)");

// --run ID into `run`: a run id, 1 or more, that the database can hold.
void add_run_option(CLI::App* app, std::optional<std::int64_t>& run, const char* help);

// --db FILE|URI, required.
void add_db_option(CLI::App* app, std::string& path);
inline constexpr const char* kDbHelp =
    "the payroll database: an SQLite file, or a PostgreSQL server's postgresql:// address";
// How options are shown in the help. A type name with FILE or DIR in it also
// tells the completion to offer file or folder names.
inline constexpr const char* kDbType = "FILE|URI";
inline constexpr const char* kFileType = "FILE";

// The help's type name of an option that takes one of `names` (written "A, B, C").
std::string choices_type(const std::string& names);

// Every command's footer: `more` (may be empty), then where the exit statuses are told.
std::string footer(const std::string& more);

// The day an option names, YYYY-MM-DD; bad usage naming the option otherwise.
host::Date date_option(const std::string& option, const std::string& text);
// The amount an option names, a plain number; bad usage naming the option otherwise.
double amount_option(const std::string& option, const std::string& text);

// A number of installments: bad input (status 3) for text that is not a
// whole number; whether it is above 0 is the ledger's to say.
std::int64_t term_option(const std::string& option, const std::string& text);

Command add_init(CLI::App& cli);
Command add_import(CLI::App& cli);
Command add_export(CLI::App& cli);
Command add_settle(CLI::App& cli);
Command add_close(CLI::App& cli);
Command add_reopen(CLI::App& cli);
Command add_discard(CLI::App& cli);
Command add_skip(CLI::App& cli);
Command add_loans(CLI::App& cli);
Command add_statement(CLI::App& cli);
Command add_periods(CLI::App& cli);
Command add_schedule(CLI::App& cli);
Command add_check(CLI::App& cli);
Command add_trace(CLI::App& cli);
Command add_demo(CLI::App& cli);
Command add_copy(CLI::App& cli);
Command add_balances(CLI::App& cli);
Command add_postings(CLI::App& cli);
Command add_hold(CLI::App& cli);
Command add_rate(CLI::App& cli);
Command add_write_off(CLI::App& cli);
Command add_pay(CLI::App& cli);
Command add_lend(CLI::App& cli);
Command add_events(CLI::App& cli);
Command add_remove_event(CLI::App& cli);
Command add_serve(CLI::App& cli);
Command add_user(CLI::App& cli);
// The hidden command that the shell completion (completion/pgdta.bash) asks.
Command add_complete(CLI::App& cli);

}  // namespace app::cli
