// pgdta trace: the trace lines a run left.
#include <cstdint>
#include <memory>
#include <optional>

#include "command.hpp"
#include "report/output.hpp"
#include "run/trace_log.hpp"

namespace app::cli {

// Registers the trace subcommand, whose action prints the stored trace lines of one run as they
// come from trace_lines, with no choice of format. The options write into a shared Args that the
// lambda keeps alive.
Command add_trace(CLI::App& cli) {
  struct Args {
    std::string db;
    // Unset stands for the latest run, so no number is reserved for that meaning; an unset loan
    // likewise leaves the lines unfiltered.
    std::optional<std::int64_t> run;
    std::optional<std::string> loan;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("trace", "Print the trace lines a run left, to see how each installment was worked out");
  add_db_option(app, a->db);
  add_run_option(app, a->run, "the run, by its number (default: the latest)");
  app->add_option("--loan", a->loan, "only this loan's lines (MSP.N_PRESTAMO)")->type_name("LOAN");
  app->footer(footer(""));
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            print(trace_lines(*db, a->run, a->loan));
            return 0;
          }};
}

}  // namespace app::cli
