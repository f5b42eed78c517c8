// pgdta settle: one period's run through the module.
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/message.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "report/report.hpp"
#include "report/spool.hpp"
#include "run/module.hpp"
#include "run/settle.hpp"
#include "store/dates.hpp"

namespace app::cli {
namespace {

// Settles a period's loans in one run and prints the report only when the run is ready to commit.
// The add function binds the options to a shared Args; options_of turns them into SettleOptions,
// refusing malformed dates and settings, and run adds the callbacks that feed the report. Settle
// drives those callbacks: start, loans, then delivery. Notes about the finished run follow once
// settle has returned.
struct Args {
  std::string db;
  std::string period;
  std::string type;
  std::string date;
  std::vector<std::string> loans;
  std::vector<std::string> employees;
  std::vector<std::string> settings;
  std::vector<std::string> limits;
  std::string format = "table";
  std::optional<std::string> module;
  int busy_ms = kDefaultBusyMs;
  bool quiet = false;
  bool dry_run = false;
  bool no_integrity_check = false;
};

// The separator is chosen by whether anything has been written yet, so the keys 12 and 7 give
// '12', '7' and an empty list gives an empty string.
std::string quoted_list(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += fmt::format("{}'{}'", out.empty() ? "" : ", ", k);
  return out;
}

// Copies the parsed values over and checks only the form of the date and the settings; the limits
// go on as the text that was typed.
SettleOptions options_of(const Args& a) {
  SettleOptions o;
  o.period = a.period;
  o.type = a.type;
  // Without --date the field is left unset, so that settle can fall back on the period's last day.
  if (!a.date.empty()) {
    const auto day = store::parse_iso_date(a.date);
    if (!day) throw Failure(Exit::usage, fmt::format("--date {} is not a date (YYYY-MM-DD)", a.date));
    o.date = *day;
  }
  // Loans come first and employees second in this aggregate. Both lists are empty when neither
  // option was given, which stands for every loan of the payroll.
  o.selection = {a.loans, a.employees};
  for (const std::string& s : a.settings) {
    // Splits at the first equals sign, so A=B=C sets A to B=C, and A= sets A to an empty value.
    // Text without the sign, or with nothing before it, is refused.
    const auto eq = s.find('=');
    if (eq == std::string::npos || eq == 0) throw Failure(Exit::usage, fmt::format("--set {} is not NAME=VALUE", s));
    // A name given twice keeps its last value, because each assignment replaces the one before.
    o.settings[s.substr(0, eq)] = s.substr(eq + 1);
  }
  o.limits = a.limits;
  // Progress and the integrity check are on unless their flag is given, so both flags are inverted
  // on the way into the options.
  o.progress = !a.quiet;
  o.dry_run = a.dry_run;
  o.integrity_check = !a.no_integrity_check;
  return o;
}

int run(const Args& a) {
  // Done first, so a usage error shows up before a temporary file, the module or the database is
  // touched.
  SettleOptions options = options_of(a);
  // The report is made as the loans are settled, kept in a temporary file,
  // and written out once the run holds every lock its commit needs, before
  // the commit: one that cannot be written keeps nothing of the run, and a
  // run that fails or finds the database held writes no report.
  Spool spool;
  // The writer sends its pieces to the spool and not to the output. It holds a reference to the
  // spool, which is therefore declared before it and destroyed after it.
  ReportWriter report_writer(format_of(a.format), [&spool](std::string_view piece) { spool.write(piece); });
  // Each loan goes to the writer through on_loan as it is settled, so the returned report need not
  // hold them all in memory.
  options.keep_loans = false;
  options.on_start = [&report_writer](const RunReport& head) { report_writer.begin(head); };
  options.on_loan = [&report_writer](const LoanResult& r) { report_writer.loan(r); };
  options.deliver = [&](const RunReport&) {
    // The writer has to finish before the copy, or the end of the report would be missing from
    // what is printed.
    report_writer.end();
    try {
      spool.copy_to([](std::string_view piece) { print(piece); });
    } catch (const Failure& e) {
      // The failure keeps its exit status and gains the words that nothing was kept. Throwing from
      // deliver is what stops settle before its commit.
      throw Failure(e.status(), fmt::format("{}; nothing of the run was kept", e.message()));
    }
  };
  const Module module(module_path(a.module));
  auto db = open_existing(a.db, a.busy_ms);
  // The callbacks refer to locals of this function, which all outlive this call.
  const RunReport report = settle(*db, module, options);
  // The notes from here on come after the report has been printed and do not change the exit
  // status. Kept lists loans whose CUOTA and TASA were left as they are because someone changed
  // them since.
  if (!report.kept.empty()) {
    say(
               "pgdta: note: {} loan(s) rewritten by {} run {} have changed since; they keep their CUOTA and "
               "TASA instead of getting back those from before that run: {}\n",
               report.kept.size(), report.batch ? "this" : "replaced", report.replaced.value_or(report.run),
               quoted_list(report.kept));
  }
  for (const std::string& note : report.limits_over_table) say("pgdta: note: {}\n", note);
  if (!report.never_deducted.empty()) {
    say("pgdta: note: {} loan(s) can never be deducted:\n{}\n", report.never_deducted.size(),
               describe(report.never_deducted));
  }
  return 0;
}

}  // namespace

// Binds every option to the shared Args; the returned action and the aliasing pointer to db both
// keep that object alive.
Command add_settle(CLI::App& cli) {
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("settle", "Settle the loan installments of a payroll period, in one transaction");
  add_db_option(app, a->db);
  app->add_option("--period", a->period, "the payroll period to settle (CPR.ID)")->type_name("ID")->required();
  app->add_option("--type", a->type,
                  "C for a calculation run: every due loan's installment is worked out anew and stored, nothing is "
                  "deducted; default an ordinary run (run type, GLO:STRING)")
      ->type_name("TYPE");
  app->add_option("--date", a->date, "the processing date; default the period's last day (GLO:F_ID; CPR.F_Fin)")
      ->type_name("YYYY-MM-DD");
  // The repeatable options fill a vector: --loan 5 --loan 9 leaves two entries in the order given.
  app->add_option("--loan", a->loans, "settle only this loan, by its number (MSP.N_PRESTAMO); may be repeated")
      ->type_name("LOAN");
  app->add_option("--employee", a->employees, "settle only this employee's loans (MSP.EMPLEADO); may be repeated")
      ->type_name("EMPLOYEE");
  app->add_option("--limit", a->limits,
                  "deduct at most AMOUNT from this employee's loans of the period together: first their arrears of "
                  "interest, then each loan's interest and capital, the oldest loan first; what is not deducted "
                  "stays owed. Wins over the amount stored for the employee and period (DEDUCTIBLE); may be "
                  "repeated")
      ->type_name("EMPLOYEE=AMOUNT");
  app->add_option("--set", a->settings, "a setting for this run only, over the stored ones (SETTING); may be repeated")
      ->type_name("NAME=VALUE");
  add_format_option(app, a->format);
  app->add_option("--module", a->module,
                  "the installment module to load (default: $PGDTA_MODULE, then the one beside the program, then "
                  "the installed one)")
      ->type_name(kFileType);
  add_busy_timeout_option(app, a->busy_ms, "how long to wait while another program's run holds the database, in milliseconds (default 5000)");
  app->add_flag("--no-progress", a->quiet, "do not show how far the run has got");
  app->add_flag("--dry-run", a->dry_run, "settle and report, then undo it all: nothing is written");
  app->add_flag("--no-integrity-check", a->no_integrity_check,
                "do not first check the SQLite tables the run reads for damage (quick_check)");
  app->footer(footer("Without --loan or --employee every loan of the period's payroll is settled. Settling a period\n"
                     "again replaces its run that is not closed yet; settling some loans again replaces only theirs.\n"
                     "An employee with an amount stored for the period, or given by --limit, is deducted no more\n"
                     "than that; the report lists each loan's shortfall."));
  return {app, [a] { return run(*a); }, std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
