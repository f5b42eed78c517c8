// pgdta schedule: a loan projected through the module, period by period.
#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <optional>

#include "base/exit_status.hpp"
#include "base/message.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "report/schedule.hpp"
#include "report/svg_chart.hpp"
#include "run/module.hpp"
#include "store/dates.hpp"

namespace app::cli {
namespace {

struct Args {
  std::string db;
  std::string loan;
  std::optional<std::string> payroll;
  std::optional<int> periods;
  std::string until;
  std::string payoff;
  std::string format = "table";
  std::optional<std::string> chart;
  std::optional<std::string> module;
};

host::Date date_of(const std::string& option, const std::string& text) {
  const auto day = store::parse_iso_date(text);
  if (!day || *day == 0) throw Failure(Exit::usage, fmt::format("{} {} is not a date (YYYY-MM-DD)", option, text));
  return *day;
}

int run(const Args& a) {
  ScheduleOptions options;
  options.loan = a.loan;
  options.payroll = a.payroll;
  options.periods = a.periods;
  if (!a.until.empty()) options.until = date_of("--until", a.until);
  if (!a.payoff.empty()) {
    if (options.periods || options.until) throw Failure(Exit::usage, "--payoff goes alone, without --periods or --until");
    options.until = date_of("--payoff", a.payoff);
  }
  const Module module(module_path(a.module));
  auto db = open_existing(a.db, kDefaultBusyMs);
  const Schedule schedule = project(*db, module, options);
  const Format format = format_of(a.format);
  if (a.chart) {
    std::ofstream out(*a.chart, std::ios::binary | std::ios::trunc);
    out << schedule_chart(schedule);
    out.close();
    if (!out) throw Failure(Exit::failure, fmt::format("cannot write the chart {}", *a.chart));
  }
  if (!a.payoff.empty()) {
    print(render(payoff(schedule, *options.until), schedule, format));
    return 0;
  }
  print(render(schedule, format));
  if (format != Format::table && schedule.cut_short) say("pgdta: note: {}\n", schedule.stopped);
  return 0;
}

}  // namespace

Command add_schedule(CLI::App& cli) {
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("schedule", "Project a loan period by period through the module");
  add_db_option(app, a->db);
  app->add_option("--loan", a->loan, "the loan (MSP.N_PRESTAMO)")->required();
  app->add_option("--periods", a->periods, "at most this many periods")->check(CLI::PositiveNumber);
  app->add_option("--until", a->until, "the periods ending on or before YYYY-MM-DD");
  app->add_option("--payoff", a->payoff, "YYYY-MM-DD: only the amount that settles the loan on that date");
  app->add_option("--payroll", a->payroll, "the payroll type (TNM.ID) to lay the periods out by");
  add_format_option(app, a->format);
  app->add_option("--chart", a->chart, "FILE.svg: draw the balance and the installments");
  app->add_option("--module", a->module, "the module file (default: $PGDTA_MODULE, then beside the program)");
  app->footer(footer(
      "Each future period is settled and closed, through the module, on a copy of the loan in\n"
      "memory, exactly as 'pgdta settle' and 'pgdta close' would: the due decision, the\n"
      "installment, its interest and capital (booked) and the balance after. Nothing is written\n"
      "to the database. Until the loan is paid off, or --periods, or --until; 3000 periods at most\n"
      "otherwise. The future periods are the CPR rows of the loan's payroll type that end after\n"
      "that type's last closed (or skipped) period, then the calendar continued: 30 days, the last\n"
      "day of each month; 15, the 15th and the last day; any other length, that many days. The\n"
      "first is the first period ending on or after the loan's start (F_INICIO), or the period of\n"
      "its open ordinary run when that is later. The payroll type is the loan's (MSP.TNM_ID, or the\n"
      "only row of TNM); --payroll names it for a loan without one, else the type of the period the\n"
      "loan was last settled in.\n"
      "--payoff: the balance after the last period ending on or before the date; before any has,\n"
      "the balance the closed runs of periods ending by then left (MONTO before the start), and\n"
      "when the loan is paid off, the end of the period that paid it off (paid_off_on)."));
  return {app, [a] { return run(*a); }};
}

}  // namespace app::cli
