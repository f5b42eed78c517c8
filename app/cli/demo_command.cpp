// pgdta demo: a demo database made afresh, settled and shown.
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/exit_status.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "run/close.hpp"
#include "run/demo.hpp"
#include "run/module.hpp"
#include "run/settle.hpp"

namespace app::cli {
namespace {

struct Args {
  std::string db = "pgdta-demo.db";
  std::string format = "table";
  std::optional<std::string> module;
  bool force = false;
};

int run(const Args& a) {
  const std::string shown = store::without_password(a.db);
  if (!a.force && !replaceable_by_demo(a.db)) {
    throw Failure(Exit::usage, fmt::format("{} is not a demo database made by 'pgdta demo'; it is left as it is. "
                                           "Give another --db, or --force to replace it",
                                           shown));
  }
  const Module module(module_path(a.module));
  if (!store::is_server(a.db)) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(a.db + suffix);
  }
  store::OpenOptions options;
  options.mode = store::Database::Mode::create;
  const std::unique_ptr<store::Database> opened = store::open(a.db, options);
  store::Database& db = *opened;
  if (db.server()) {
    // A server's schema is emptied of the demo's tables instead.
    store::Transaction tx(db);
    db.drop_tables();
    tx.commit();
  }
  db.create_layout();
  fill_demo(db);
  const Format format = format_of(a.format);
  const bool table = format == Format::table;

  SettleOptions first;
  first.period = kDemoPeriod;
  if (table) print(fmt::format("Demo database {}\n\npgdta settle --db {} --period {}\n", shown, shown, first.period));
  std::vector<RunReport> reports;
  reports.push_back(settle(db, module, first));
  if (table) print(render(reports.back(), format));

  const CloseReport closed = close_period(db, first.period);
  if (table) {
    print(fmt::format("\npgdta close --db {} --period {}\nclosed run {}; {} loan(s) last deducted on {}\n", shown,
                      first.period, closed.run, closed.loans, closed.last_day));
  }

  SettleOptions next = first;
  next.period = kDemoNextPeriod;
  next.type = "C";
  if (table) print(fmt::format("\npgdta settle --db {} --period {} --type C\n", shown, next.period));
  reports.push_back(settle(db, module, next));
  if (table) {
    print(render(reports.back(), format));
    print(fmt::format("\nTrace of the last run: pgdta trace --db {}\n", shown));
  } else {
    print(render(reports, format));
  }
  return 0;
}

}  // namespace

Command add_demo(CLI::App& cli) {
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("demo", "Make a small demo payroll afresh, settle two periods of it and print the results");
  app->add_option("--db", a->db,
                  "where to make it: an SQLite file or a postgresql:// address; replaced only if demo made it")
      ->type_name(kDbType)
      ->capture_default_str();
  app->add_flag("--force", a->force, "replace the database even when demo did not make it");
  add_format_option(app, a->format);
  app->add_option("--module", a->module, "the installment module to load (default: as for settle)")
      ->type_name(kFileType);
  app->footer(footer(""));
  return {app, [a] { return run(*a); }, std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
