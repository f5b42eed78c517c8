// pgdta demo: a demo database made afresh, settled and shown.
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <cstdlib>
#include <vector>

#include "base/exit_status.hpp"
#include "cli/listen_option.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "run/close.hpp"
#include "run/demo.hpp"
#include "run/module.hpp"
#include "run/settle.hpp"
#include "web/auth/password.hpp"
#include "web/auth/users.hpp"
#include "web/server/serve.hpp"

namespace app::cli {
namespace {

// Builds the demo database from nothing, settles one period, closes it, settles the next as type C
// and prints the results, then serves the web page if asked. The parser fills one shared set of
// arguments, which the action reads once parsing is over. In the table format each step is printed
// as it happens, under the command that would do the same; in other formats the reports are
// gathered and printed once at the end. Serving comes last, as it runs until it is stopped.
struct Args {
  std::string db = "pgdta-demo.db";
  std::string format = "table";
  std::optional<std::string> module;
  bool force = false;
  bool serve = false;
  std::string listen = "127.0.0.1:8080";
};

// The demo's login: an admin, its password PGDTA_DEMO_PASSWORD or one made
// up now; never one written in the program. Only a password made up here is
// shown: the setting's the user knows already.
void serve_demo(const Args& a, const Module& module) {
  // Read before the login is added, so a malformed --listen ends the command with no user written.
  const ListenAddress at = listen_address(a.listen);
  const char* given = std::getenv("PGDTA_DEMO_PASSWORD");
  // A variable that is set but empty counts as not given, so the demo never gets an empty password
  // this way.
  const bool from_setting = given != nullptr && *given != '\0';
  const std::string password = from_setting ? given : web::random_hex(8);
  // The database handle is a temporary that goes at the end of this statement, before the server
  // starts on the same database.
  web::add_user(*open_existing(a.db, kDefaultBusyMs), "demo", web::Role::admin, password);
  web::ServeSettings settings;
  settings.db = a.db;
  settings.host = at.host;
  settings.port = at.port;
  settings.module = module.path();
  // The lambda takes the address from the server instead of repeating --listen, where port 0
  // stands for any free port and would tell the user nothing.
  web::serve_until_signal(settings, [&](const std::string& address) {
    print(fmt::format("\nThe demo's web page: {}\nLog in as demo with the password {}\nCtrl-C stops it.\n", address,
                      from_setting ? "in PGDTA_DEMO_PASSWORD" : password));
  });
}

int run(const Args& a) {
  const std::string shown = store::without_password(a.db);
  // Stands before anything is removed. With --force the question whether demo made the database is
  // not even asked.
  if (!a.force && !replaceable_by_demo(a.db)) {
    throw Failure(Exit::usage, fmt::format("{} is not a demo database made by 'pgdta demo'; it is left as it is. "
                                           "Give another --db, or --force to replace it",
                                           shown));
  }
  // Loaded before the old database is touched: if the module cannot be loaded, the exception
  // leaves that database in place.
  const Module module(module_path(a.module));
  if (!store::is_server(a.db)) {
    // SQLite keeps its journal, write-ahead log and shared memory beside the database, as
    // pgdta-demo.db-wal. They go too, so that no leftover is taken for part of the new file.
    // Removing a file that is not there is no error.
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
    // Committed before the layout is made, so create_layout starts on a schema already emptied.
    tx.commit();
  }
  db.create_layout();
  fill_demo(db);
  const Format format = format_of(a.format);
  // Decides between printing as the steps go and printing once at the end; text between the
  // reports would spoil a format meant for programs.
  const bool table = format == Format::table;

  SettleOptions first;
  first.period = kDemoPeriod;
  if (table) print(fmt::format("Demo database {}\n\npgdta settle --db {} --period {}\n", shown, shown, first.period));
  std::vector<RunReport> reports;
  reports.push_back(settle(db, module, first));
  if (table) print(render(reports.back(), format));

  // Has to come before the second settle: only closed runs count in a loan's balance, so the next
  // period builds on these deductions.
  const CloseReport closed = close_period(db, first.period);
  if (table) {
    print(fmt::format("\npgdta close --db {} --period {}\nclosed run {}; {} loan(s) last deducted on {}\n", shown,
                      first.period, closed.run, closed.loans, closed.last_day));
  }

  // Copied from the first so that the two settlements differ in period and type alone.
  SettleOptions next = first;
  next.period = kDemoNextPeriod;
  next.type = "C";
  if (table) print(fmt::format("\npgdta settle --db {} --period {} --type C\n", shown, next.period));
  reports.push_back(settle(db, module, next));
  if (table) {
    print(render(reports.back(), format));
    print(fmt::format("\nTrace of the last run: pgdta trace --db {}\n", shown));
  } else {
    // Renders both reports in one call, giving a single result where two calls would give two.
    print(render(reports, format));
  }
  if (a.serve) serve_demo(a, module);
  return 0;
}

}  // namespace

Command add_demo(CLI::App& cli) {
  // Shared because the options hold references to its fields and the action runs after this
  // function has returned; the lambda's copy of the pointer keeps it alive.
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
  app->add_flag("--serve", a->serve,
                "then serve the demo's web page, with a demo login (its password: $PGDTA_DEMO_PASSWORD, else one "
                "made up and printed)");
  app->add_option("--listen", a->listen, "with --serve: the address and port to serve on (default 127.0.0.1:8080)")
      ->type_name("HOST:PORT");
  app->footer(footer(""));
  // The last pointer points at the db string but shares ownership of the whole Args, so whoever
  // holds it can read the address given without knowing the type of Args.
  return {app, [a] { return run(*a); }, std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
