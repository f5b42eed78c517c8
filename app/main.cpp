// pgdta: settles the loan installments of a payroll period kept in SQLite,
// through the loadable installment module.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "demo.hpp"
#include "escape.hpp"
#include "exit_status.hpp"
#include "host/sqlite/dates.hpp"
#include "hot_journal.hpp"
#include "integrity.hpp"
#include "module.hpp"
#include "output.hpp"
#include "period_close.hpp"
#include "report.hpp"
#include "schema.hpp"
#include "settle.hpp"
#include "trace_log.hpp"

#ifndef PGDTA_VERSION
#  define PGDTA_VERSION "0"
#endif

namespace {

using app::Exit;
using app::Failure;
using host::sqlite::Db;

constexpr int kDefaultBusyMs = 5000;

struct SettleArgs {
  std::string db;
  std::string period;
  std::string type;
  std::string date;
  std::vector<std::string> loans;
  std::vector<std::string> employees;
  std::vector<std::string> settings;
  std::string format = "table";
  std::optional<std::string> module;
  int busy_ms = kDefaultBusyMs;
  bool quiet = false;
  bool dry_run = false;
  bool force = false;
  bool no_integrity_check = false;
};

app::Format format_of(const std::string& name) {
  if (name == "csv") return app::Format::csv;
  if (name == "json") return app::Format::json;
  return app::Format::table;
}

std::unique_ptr<Db> open_existing(const std::string& path, int busy_ms) {
  if (!std::filesystem::exists(path)) {
    throw Failure(Exit::usage, fmt::format("there is no database {}; create it with 'pgdta init --db {}'", path, path));
  }
  auto db = std::make_unique<Db>(path, Db::Mode::existing);
  db->busy_timeout(busy_ms);
  return db;
}

app::SettleOptions settle_options(const SettleArgs& a) {
  app::SettleOptions o;
  o.period = a.period;
  o.type = a.type;
  if (!a.date.empty()) {
    const auto day = host::sqlite::parse_iso_date(a.date);
    if (!day) throw Failure(Exit::usage, fmt::format("--date {} is not a date (YYYY-MM-DD)", a.date));
    o.date = *day;
  }
  o.selection = {a.loans, a.employees};
  for (const std::string& s : a.settings) {
    const auto eq = s.find('=');
    if (eq == std::string::npos || eq == 0) {
      throw Failure(Exit::usage, fmt::format("--set {} is not NAME=VALUE", s));
    }
    o.settings[s.substr(0, eq)] = s.substr(eq + 1);
  }
  o.progress = !a.quiet;
  o.dry_run = a.dry_run;
  o.integrity_check = !a.no_integrity_check;
  return o;
}

using app::print;

std::string quoted_list(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += fmt::format("{}'{}'", out.empty() ? "" : ", ", app::escaped(k));
  return out;
}

int run_settle(const SettleArgs& a) {
  app::SettleOptions options = settle_options(a);
  options.deliver = [&a](const app::RunReport& r) { print(app::render(r, format_of(a.format))); };
  const app::Module module(app::module_path(a.module));
  auto db = open_existing(a.db, a.busy_ms);
  const app::RunReport report = app::settle(*db, module, options);
  if (!report.dropped.empty()) {
    fmt::print(stderr,
               "pgdta: note: run {} replaced run {}, which also settled {} loan(s) not in this run: {}; period "
               "'{}' now has no postings for them\n",
               report.run, *report.replaced, report.dropped.size(), quoted_list(report.dropped),
               app::escaped(report.period));
  }
  if (!report.kept.empty()) {
    fmt::print(stderr,
               "pgdta: note: {} loan(s) rewritten by replaced run {} have changed since; they keep their CUOTA and "
               "TASA instead of getting back those from before that run: {}\n",
               report.kept.size(), *report.replaced, quoted_list(report.kept));
  }
  return 0;
}

int run_demo(const SettleArgs& a) {
  if (!a.force && !app::replaceable_by_demo(a.db)) {
    throw Failure(Exit::usage, fmt::format("{} is not a demo database made by 'pgdta demo'; it is left as it is. "
                                           "Give another --db, or --force to replace it",
                                           a.db));
  }
  const app::Module module(app::module_path(a.module));
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(a.db + suffix);
  Db db(a.db, Db::Mode::create);
  db.busy_timeout(a.busy_ms);
  app::create_schema(db);
  app::fill_demo(db);
  const app::Format format = format_of(a.format);
  const bool table = format == app::Format::table;

  app::SettleOptions first;
  first.period = app::kDemoPeriod;
  first.progress = !a.quiet;
  if (table) print(fmt::format("Demo database {}\n\npgdta settle --db {} --period {}\n", a.db, a.db, first.period));
  std::vector<app::RunReport> reports;
  reports.push_back(app::settle(db, module, first));
  if (table) print(app::render(reports.back(), format));

  const app::CloseReport closed = app::close_period(db, first.period);
  if (table) {
    print(fmt::format("\npgdta close --db {} --period {}\nclosed run {}; {} loan(s) last deducted on {}\n", a.db,
                      first.period, closed.run, closed.loans, closed.last_day));
  }

  app::SettleOptions next = first;
  next.period = app::kDemoNextPeriod;
  next.type = "C";
  if (table) print(fmt::format("\npgdta settle --db {} --period {} --type C\n", a.db, next.period));
  reports.push_back(app::settle(db, module, next));
  if (table) {
    print(app::render(reports.back(), format));
    print(fmt::format("\nTrace of the last run: pgdta trace --db {}\n", a.db));
  } else {
    print(app::render(reports, format));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"pgdta: settles the loan installments of a payroll period kept in an SQLite database"};
  cli.footer(app::kExitStatusHelp);
  cli.set_version_flag("--version", fmt::format("pgdta {}", PGDTA_VERSION));
  cli.require_subcommand(1);

  std::string db_path;
  std::string period;
  int busy_ms = kDefaultBusyMs;

  CLI::App* init = cli.add_subcommand("init", "Create the database's tables (those missing)");
  init->add_option("--db", db_path, "SQLite database file")->required();
  init->footer(app::kExitStatusHelp);

  SettleArgs sa;
  CLI::App* settle = cli.add_subcommand("settle", "Settle the loans of a period, one transaction");
  settle->add_option("--db", sa.db, "SQLite database file")->required();
  settle->add_option("--period", sa.period, "the period (CPR.ID)")->required();
  settle->add_option("--type", sa.type, "run type text (GLO:STRING); 'C' computes anew and posts nothing");
  settle->add_option("--date", sa.date, "processing date YYYY-MM-DD (GLO:F_ID); default the period's F_Fin");
  settle->add_option("--loan", sa.loans, "settle this loan (repeatable)");
  settle->add_option("--employee", sa.employees, "settle this employee's loans (repeatable)");
  settle->add_option("--set", sa.settings, "NAME=VALUE: a setting for this run, over the SETTING table (repeatable)");
  settle->add_option("--format", sa.format, "output: table, csv or json")
      ->check(CLI::IsMember({"table", "csv", "json"}));
  settle->add_option("--module", sa.module, "the module file (default: $PGDTA_MODULE, then beside the program, then the install folder)");
  settle->add_option("--busy-timeout", sa.busy_ms, "milliseconds to wait for another program's run to end")
      ->check(CLI::NonNegativeNumber);
  settle->add_flag("--no-progress", sa.quiet, "never show progress");
  settle->add_flag("--dry-run", sa.dry_run, "settle and report, then roll back: nothing is written");
  settle->add_flag("--no-integrity-check", sa.no_integrity_check,
                   "skip SQLite's quick_check of the database before the run");
  settle->footer(std::string("Without --loan and --employee every loan is settled; with them, the loans named and\n"
                             "those of the employees named. Settling a period again replaces its unclosed run.\n\n") +
                 app::kExitStatusHelp);

  CLI::App* close = cli.add_subcommand("close", "Close the period's latest run");
  close->add_option("--db", db_path, "SQLite database file")->required();
  close->add_option("--period", period, "the period (CPR.ID)")->required();
  close->add_option("--busy-timeout", busy_ms, "milliseconds to wait for another program")
      ->check(CLI::NonNegativeNumber);
  bool close_unchecked = false;
  close->add_flag("--no-integrity-check", close_unchecked, "skip SQLite's quick_check of the database first");
  close->footer(app::kExitStatusHelp);

  std::optional<std::string> check_period;
  CLI::App* check = cli.add_subcommand("check", "Make every check of a settle, list every problem, write nothing");
  check->add_option("--db", db_path, "SQLite database file")->required();
  check->add_option("--period", check_period, "the period (CPR.ID); default every period without a closed run");
  check->add_option("--busy-timeout", busy_ms, "milliseconds to wait for another program")
      ->check(CLI::NonNegativeNumber);
  check->footer(std::string("Exit status 0 only when settle would start.\n\n") + app::kExitStatusHelp);

  std::optional<std::int64_t> run_id;
  std::optional<std::string> loan;
  CLI::App* trace = cli.add_subcommand("trace", "Print the trace lines of a run");
  trace->add_option("--db", db_path, "SQLite database file")->required();
  trace->add_option("--run", run_id, "run id (default: the latest)");
  trace->add_option("--loan", loan, "only this loan's lines");
  trace->footer(app::kExitStatusHelp);

  SettleArgs da;
  da.db = "pgdta-demo.db";
  CLI::App* demo = cli.add_subcommand("demo", "Create a demo database afresh, settle it and print the results");
  demo->add_option("--db", da.db, "SQLite database file, replaced if demo made it")->capture_default_str();
  demo->add_flag("--force", da.force, "replace the file even when it is not a demo database");
  demo->add_option("--format", da.format, "output: table, csv or json")->check(CLI::IsMember({"table", "csv", "json"}));
  demo->add_option("--module", da.module, "the module file (default: as for settle)");
  demo->footer(app::kExitStatusHelp);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    return code == 0 ? 0 : static_cast<int>(Exit::usage);
  }

  // A write that failed half-way may leave the file whole only together with
  // its journal. (A run that found another program in the way, or bad input,
  // has written nothing.)
  const std::string& path = *settle ? sa.db : *demo ? da.db : db_path;
  const std::string* written = *settle || *demo || *close ? &path : nullptr;
  const auto leave_whole = [written] {
    if (written != nullptr && !app::roll_back_hot_journal(*written)) {
      fmt::print(stderr,
                 "pgdta: the journal {}-journal is left beside the database: keep it with the file, which is whole "
                 "only together with it (SQLite plays it back when the file is next opened)\n",
                 app::escaped(*written));
    }
  };

  try {
    if (*init) {
      Db db(db_path, Db::Mode::create);
      db.busy_timeout(kDefaultBusyMs);
      app::create_schema(db);
      print(fmt::format("{}: tables ready (layout version {})\n", db_path, app::kSchemaVersion));
      return 0;
    }
    if (*settle) return run_settle(sa);
    if (*close) {
      auto db = open_existing(db_path, busy_ms);
      const app::CloseReport r = app::close_period(*db, period, !close_unchecked);
      print(fmt::format("closed run {} of period {}; {} loan(s) last deducted on {}\n", r.run, period, r.loans,
                        r.last_day));
      return 0;
    }
    if (*trace) {
      auto db = open_existing(db_path, kDefaultBusyMs);
      print(app::trace_lines(*db, run_id, loan));
      return 0;
    }
    if (*demo) return run_demo(da);
    if (*check) {
      auto db = open_existing(db_path, busy_ms);
      const app::CheckReport r = app::check_database(*db, check_period);
      print(app::describe(r, db_path));
      return static_cast<int>(app::status_of(r));
    }
  } catch (const Failure& e) {
    if (e.status() == Exit::failure) leave_whole();
    fmt::print(stderr, "pgdta: {}\n", e.what());
    return static_cast<int>(e.status());
  } catch (const host::sqlite::DbError& e) {
    if (e.busy()) {
      fmt::print(stderr, "pgdta: the database is locked by another program; try again when it has finished ({})\n",
                 app::escaped(e.what()));
      return static_cast<int>(Exit::busy);
    }
    if (app::is_damage(e)) {
      fmt::print(stderr, "pgdta: {}\n", app::damaged_message(path, {e.what()}));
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
