// pgdta: settles the loan installments of a payroll period kept in SQLite or PostgreSQL,
// through the loadable installment module.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "demo.hpp"
#include "exit_status.hpp"
#include "copy.hpp"
#include "store/dates.hpp"
#include "store/layout.hpp"
#include "module.hpp"
#include "output.hpp"
#include "period_close.hpp"
#include "report.hpp"
#include "settle.hpp"
#include "trace_log.hpp"

#ifndef PGDTA_VERSION
#  define PGDTA_VERSION "0"
#endif

namespace {

using app::Exit;
using app::Failure;
using store::Database;

constexpr int kDefaultBusyMs = 5000;
constexpr const char* kDbHelp = "SQLite database file, or a postgresql:// (postgres://) connection URI";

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
};

app::Format format_of(const std::string& name) {
  if (name == "csv") return app::Format::csv;
  if (name == "json") return app::Format::json;
  return app::Format::table;
}

std::unique_ptr<store::Database> open_existing(const std::string& where, int busy_ms) {
  store::OpenOptions options;
  options.busy_ms = busy_ms;
  return store::open(where, options);
}

app::SettleOptions settle_options(const SettleArgs& a) {
  app::SettleOptions o;
  o.period = a.period;
  o.type = a.type;
  if (!a.date.empty()) {
    const auto day = store::parse_iso_date(a.date);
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
  return o;
}

using app::print;

int run_settle(const SettleArgs& a) {
  const app::SettleOptions options = settle_options(a);
  const app::Module module(app::module_path(a.module));
  auto db = open_existing(a.db, a.busy_ms);
  const app::RunReport report = app::settle(*db, module, options);
  print(app::render(report, format_of(a.format)));
  if (!report.dropped.empty()) {
    fmt::print(stderr,
               "pgdta: note: run {} replaced run {}, which also settled {} loan(s) not in this run: '{}'; period "
               "'{}' now has no postings for them\n",
               report.run, *report.replaced, report.dropped.size(), fmt::join(report.dropped, "', '"), report.period);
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
  if (!store::is_server(a.db)) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(a.db + suffix);
  }
  store::OpenOptions options;
  options.mode = store::Database::Mode::create;
  options.busy_ms = a.busy_ms;
  const std::unique_ptr<store::Database> opened = store::open(a.db, options);
  store::Database& db = *opened;
  if (db.server()) {
    store::Transaction tx(db);
    db.drop_tables();
    tx.commit();
  }
  db.create_layout();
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
  CLI::App cli{"pgdta: settles the loan installments of a payroll period kept in an SQLite database or on a PostgreSQL server"};
  cli.footer(app::kExitStatusHelp);
  cli.set_version_flag("--version", fmt::format("pgdta {}", PGDTA_VERSION));
  cli.require_subcommand(1);

  std::string db_path;
  std::string period;
  int busy_ms = kDefaultBusyMs;

  CLI::App* init = cli.add_subcommand("init", "Create the database's tables (those missing)");
  std::string schema;
  init->add_option("--db", db_path, kDbHelp)->required();
  init->add_option("--schema", schema, "PostgreSQL: the schema to create the tables in (default: public, or the "
                                       "URI's search_path)");
  init->footer(app::kExitStatusHelp);

  SettleArgs sa;
  CLI::App* settle = cli.add_subcommand("settle", "Settle the loans of a period, one transaction");
  settle->add_option("--db", sa.db, kDbHelp)->required();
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
  settle->footer(std::string("Without --loan and --employee every loan is settled; with them, the loans named and\n"
                             "those of the employees named. Settling a period again replaces its unclosed run.\n\n") +
                 app::kExitStatusHelp);

  CLI::App* close = cli.add_subcommand("close", "Close the period's latest run");
  close->add_option("--db", db_path, kDbHelp)->required();
  close->add_option("--period", period, "the period (CPR.ID)")->required();
  close->add_option("--busy-timeout", busy_ms, "milliseconds to wait for another program")
      ->check(CLI::NonNegativeNumber);
  close->footer(app::kExitStatusHelp);

  std::optional<std::int64_t> run_id;
  std::optional<std::string> loan;
  CLI::App* trace = cli.add_subcommand("trace", "Print the trace lines of a run");
  trace->add_option("--db", db_path, kDbHelp)->required();
  trace->add_option("--run", run_id, "run id (default: the latest)");
  trace->add_option("--loan", loan, "only this loan's lines");
  trace->footer(app::kExitStatusHelp);

  std::string copy_from;
  std::string copy_to;
  CLI::App* copy = cli.add_subcommand("copy", "Copy a whole payroll database into an empty one, one transaction");
  copy->add_option("--from", copy_from, "the database copied: " + std::string(kDbHelp))->required();
  copy->add_option("--to", copy_to, "the database written, made if absent: " + std::string(kDbHelp))->required();
  copy->add_option("--busy-timeout", busy_ms, "milliseconds to wait for another program")
      ->check(CLI::NonNegativeNumber);
  copy->footer(app::kExitStatusHelp);

  SettleArgs da;
  da.db = "pgdta-demo.db";
  CLI::App* demo = cli.add_subcommand("demo", "Create a demo database afresh, settle it and print the results");
  demo->add_option("--db", da.db, "SQLite file or postgresql:// URI, replaced if demo made it")->capture_default_str();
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

  try {
    if (*init) {
      store::OpenOptions options;
      options.mode = store::Database::Mode::create;
      options.schema = schema;
      const std::unique_ptr<store::Database> db = store::open(db_path, options);
      db->create_layout();
      print(fmt::format("{}: tables ready (layout version {})\n", db->name(), store::kLayoutVersion));
      return 0;
    }
    if (*settle) return run_settle(sa);
    if (*close) {
      auto db = open_existing(db_path, busy_ms);
      const app::CloseReport r = app::close_period(*db, period);
      print(fmt::format("closed run {} of period {}; {} loan(s) last deducted on {}\n", r.run, period, r.loans,
                        r.last_day));
      return 0;
    }
    if (*trace) {
      auto db = open_existing(db_path, kDefaultBusyMs);
      print(app::trace_lines(*db, run_id, loan));
      return 0;
    }
    if (*copy) {
      const app::CopyReport r = app::copy_database(copy_from, copy_to, busy_ms);
      print(fmt::format("copied {} row(s) of {} table(s) from {} to {}\n", r.rows, r.tables, r.from, r.to));
      return 0;
    }
    if (*demo) return run_demo(da);
  } catch (const Failure& e) {
    fmt::print(stderr, "pgdta: {}\n", e.what());
    return static_cast<int>(e.status());
  } catch (const store::Error& e) {
    if (e.busy()) {
      fmt::print(stderr, "pgdta: the database is locked by another program; try again when it has finished ({})\n",
                 e.what());
      return static_cast<int>(Exit::busy);
    }
    if (e.kind() == store::Error::Kind::layout) {
      fmt::print(stderr, "pgdta: {}\n", e.what());
      return static_cast<int>(Exit::bad_input);
    }
    if (e.kind() == store::Error::Kind::missing) {
      fmt::print(stderr, "pgdta: {}\n", e.what());
      return static_cast<int>(Exit::usage);
    }
    fmt::print(stderr, "pgdta: database failure: {}; nothing was changed\n", e.what());
    return static_cast<int>(Exit::failure);
  } catch (const std::exception& e) {
    fmt::print(stderr, "pgdta: {}\n", e.what());
    return static_cast<int>(Exit::failure);
  }
  return static_cast<int>(Exit::usage);
}
