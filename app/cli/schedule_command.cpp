// pgdta schedule: a loan projected through the module, period by period.
#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <optional>

#include "base/exit_status.hpp"
#include "base/message.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "report/payoff.hpp"
#include "report/schedule.hpp"
#include "report/svg_chart.hpp"
#include "run/module.hpp"

namespace app::cli {
namespace {

// Projects one loan's future periods and prints the schedule, or the payoff amount on one date,
// with an optional SVG chart. The add function binds the options to a shared Args; the action
// passes it to run, which checks the dates, loads the module, opens the database, and projects
// once. Chart, payoff and table all come from that one projection.
struct Args {
  std::string db;
  std::string loan;
  std::optional<std::string> payroll;
  // Unset means no limit was asked for, which run passes on as it is.
  std::optional<int> periods;
  std::string until;
  std::string payoff;
  std::string format = "table";
  std::optional<std::string> chart;
  std::optional<std::string> module;
};

int run(const Args& a) {
  ScheduleOptions options;
  options.loan = a.loan;
  options.payroll = a.payroll;
  options.periods = a.periods;
  // An empty string means the option was not given, and options.until then stays unset.
  if (!a.until.empty()) options.until = date_option("--until", a.until);
  if (!a.payoff.empty()) {
    // Payoff uses until for its own date, so a given --until would be overwritten. The check comes
    // before the module and the database are opened.
    if (options.periods || options.until) throw Failure(Exit::usage, "--payoff goes alone, without --periods or --until");
    options.until = date_option("--payoff", a.payoff);
    options.to_next_charge = true;
  }
  const Module module(module_path(a.module));
  auto db = open_existing(a.db, kDefaultBusyMs);
  const Schedule schedule = project(*db, module, options);
  const Format format = format_of(a.format);
  // The chart is written before anything is printed, so a chart that fails leaves no schedule on
  // the output. An existing file of that name is replaced.
  if (a.chart) {
    std::ofstream out(*a.chart, std::ios::binary | std::ios::trunc);
    out << schedule_chart(schedule);
    // Closing flushes what is still buffered, so the test below also catches a disk that fills up
    // at the very end, besides a file that could not be opened.
    out.close();
    if (!out) throw Failure(Exit::failure, fmt::format("cannot write the chart {}", *a.chart));
  }
  if (!a.payoff.empty()) {
    // The date is set here, because a non-empty payoff took the branch above that fills
    // options.until.
    print(render(payoff(schedule, *options.until), schedule, format));
    return 0;
  }
  print(render(schedule, format));
  // In the other formats the reason for stopping early goes out as a separate note, which leaves
  // the printed data parseable.
  if (format != Format::table && schedule.cut_short) say("pgdta: note: {}\n", schedule.stopped);
  return 0;
}

}  // namespace

Command add_schedule(CLI::App& cli) {
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("schedule", "Show how a loan will be paid off, period by period, without changing anything");
  add_db_option(app, a->db);
  app->add_option("--loan", a->loan, "the loan, by its number (MSP.N_PRESTAMO)")->type_name("LOAN")->required();
  // Zero and negative counts are refused while parsing, so periods is either unset or at least 1.
  app->add_option("--periods", a->periods, "show at most this many periods")
      ->type_name("COUNT")
      ->check(CLI::Validator(CLI::PositiveNumber).description(""));
  app->add_option("--until", a->until, "show only the periods ending on or before this date")->type_name("YYYY-MM-DD");
  app->add_option("--payoff", a->payoff,
                  "show only the amount that pays the loan off on this date, with the interest up to it")
      ->type_name("YYYY-MM-DD");
  app->add_option("--payroll", a->payroll, "the payroll type whose periods to follow, for a loan that has none (TNM.ID)")
      ->type_name("TYPE");
  add_format_option(app, a->format);
  app->add_option("--chart", a->chart, "also draw the balance and the installments into this SVG file")
      ->type_name("FILE.svg");
  app->add_option("--module", a->module, "the installment module to load (default: as for settle)")
      ->type_name(kFileType);
  app->footer(footer(
      "Each future period is settled and closed on a copy of the loan in memory, as settle and close\n"
      "would: whether it is due, the installment, its interest and capital, and the balance after.\n"
      "It goes on until the loan is paid off, or to --periods or --until (3000 periods at most), past\n"
      "the payroll's last period in the database (CPR) by its calendar."));
  return {app, [a] { return run(*a); }};
}

}  // namespace app::cli
