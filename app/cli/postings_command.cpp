// pgdta postings: a period's deductions totalled by concept code, for accounting.
#include <memory>

#include "command.hpp"
#include "report/output.hpp"
#include "report/postings.hpp"

namespace app::cli {

Command add_postings(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string period;
    std::string by = "code";
    std::string format = "table";
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("postings", "Show a period's deductions totalled by concept code, for accounting");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the period (CPR.ID)")->required();
  app->add_option("--by", a->by, "how the deductions are totalled: code (the concept code, interest or capital)")
      ->check(CLI::IsMember({"code"}));
  add_format_option(app, a->format);
  app->footer(footer(
      "One line per concept code and role (interest, capital) of the period's closed run: the\n"
      "loans posted under it and the booked amount; the total is the sum of the lines. While the\n"
      "period is not closed, its latest run is shown and the heading (and the state column or\n"
      "field) says it is open: its postings do not count yet. A period without a run is refused."));
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            print(render(period_postings(*db, a->period), format_of(a->format)));
            return 0;
          }};
}

}  // namespace app::cli
