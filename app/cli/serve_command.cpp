// pgdta serve: the payroll's web page and its API.
#include <fmt/format.h>

#include <memory>
#include <optional>

#include "base/message.hpp"
#include "cli/listen_option.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "web/server/serve.hpp"

namespace app::cli {

// Registers the serve subcommand, whose action runs the web server until a signal ends it. The
// listen address and the database are checked first, so a bad one fails before the server starts.
// The parsed values are then copied into ServeSettings, and serve_until_signal blocks until the
// end; its return value and store::interrupted decide the closing message.
Command add_serve(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string listen = "127.0.0.1:8080";
    bool secure_cookies = false;
    std::optional<std::string> module;
    // Counted in KiB here and turned into bytes in the action: 16 * 1024 is 16384 KiB, which
    // becomes 16777216 bytes.
    std::size_t max_body_kib = 16 * 1024;
    int busy_ms = 2000;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("serve", "Serve the payroll's web page and its API to the office's browsers");
  add_db_option(app, a->db);
  app->add_option("--listen", a->listen,
                  "the address and port to serve on (default 127.0.0.1:8080, this machine only; port 0 takes a "
                  "free one)")
      ->type_name("HOST:PORT");
  app->add_flag("--secure-cookies", a->secure_cookies,
                "send the login cookie over HTTPS only: set it when a proxy in front serves the page with TLS");
  // The upper bound of 2^30 KiB keeps the later multiplication by 1024 at 2^40 bytes or less,
  // which fits a 64-bit size_t.
  app->add_option("--max-body", a->max_body_kib, "the largest request the server takes, in KiB (default 16384)")
      ->type_name("KIB")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30).description(""));
  app->add_option("--module", a->module, "the installment module to load (default: as for settle)")
      ->type_name(kFileType);
  add_busy_timeout_option(app, a->busy_ms,
                          "how long a write waits while another program is using the database, in milliseconds "
                          "(default 2000)");
  app->footer(footer(
      "Users log in with the names and passwords that 'pgdta user add' gave them. Stopped (Ctrl-C,\n"
      "or by the service manager), the server first lets the requests under way finish; stopped\n"
      "again, it rolls back the writes still running. See docs/web.md for the pages, the API and\n"
      "the roles."));
  return {app, [a] {
            const ListenAddress at = listen_address(a->listen);
            {
              // A database that is not there, or not of this layout, is told now.
              open_existing(a->db, a->busy_ms)->require_layout();
            }
            web::ServeSettings settings;
            settings.db = a->db;
            settings.host = at.host;
            settings.port = at.port;
            settings.secure_cookies = a->secure_cookies;
            settings.module = a->module;
            settings.max_body = a->max_body_kib * 1024;
            settings.busy_ms = a->busy_ms;
            // The address printed is the one the server reports, not the text of --listen, since
            // port 0 leaves the port open until the server has taken one. The database may be
            // named with a password, which is cut out before printing.
            const int signal = web::serve_until_signal(settings, [&a](const std::string& address) {
              print(fmt::format("serving {} at {}\n", store::without_password(a->db), address));
            });
            // This case has to be tested first, because the signal is non-zero in both. An
            // interrupted store means writes were rolled back; otherwise the requests ran to their
            // end. With signal 0 nothing more is said, and the exit status is 0 in all three
            // cases.
            if (signal != 0 && store::interrupted() != 0) {
              say("pgdta: stopped by signal {}; the writes still under way were rolled back\n", signal);
            } else if (signal != 0) {
              say("pgdta: stopped by signal {}; the requests under way were finished\n", signal);
            }
            return 0;
          }};
}

}  // namespace app::cli
