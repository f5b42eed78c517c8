// pgdta import: rows of an input table from a CSV file.
#include <fmt/format.h>

#include <memory>

#include "base/exit_status.hpp"
#include "base/message.hpp"
#include "cli/csv_form_options.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "tables/import.hpp"
#include "tables/table_info.hpp"
#include "tables/whole_import.hpp"
#include "whole_option.hpp"

namespace app::cli {
namespace {

// Loads rows from a CSV file into one input table, or a whole payroll from a folder when --all is
// given. The parser fills these fields and ties the table and the file to each other; the action
// then takes one of the two paths and prints counts of what was loaded. Problems the database had
// before are passed on as a note and do not make the import fail.
struct Args {
  std::string db;
  std::string table;
  std::string file;
  bool replace = false;
  int busy_ms = kDefaultBusyMs;
  std::optional<std::string> all;
  CsvForms forms;
  std::vector<std::string> ignored;
};

int run(const Args& a) {
  // The whole import is given the database's address instead of an open handle, so it must be
  // chosen before open_existing below is reached.
  if (a.all) {
    const WholeImportReport r = import_all(*a.all, a.db, a.busy_ms);
    print(fmt::format("imported {} row(s) of {} table(s) from {} into {}\n", r.rows, r.tables, r.dir, r.to));
    return 0;
  }
  auto db = open_existing(a.db, a.busy_ms);
  // The file is passed twice: as given, where "-" means standard input, and as the name to show in
  // messages.
  const ImportReport r = import_table(*db, a.table, a.file, a.file == "-" ? "standard input" : a.file, a.replace,
                                      a.forms, a.ignored);
  // The total is the sum of the two counts: 3 added and 2 replaced print as 5 row(s).
  print(fmt::format("{}: {} row(s) into {} ({} added, {} replaced)\n", a.file == "-" ? "standard input" : a.file,
                    r.added + r.replaced, r.table, r.added, r.replaced));
  // These rows were not part of this file, so the import stands and the exit status stays 0; the
  // user hears of them now instead of when settle refuses.
  if (r.earlier_problems > 0) {
    say(
               "pgdta: note: the database had {} problem(s) before, in rows this file does not touch; settle "
               "refuses them until they are fixed:\n{}\n",
               r.earlier_problems, r.earlier);
  }
  return 0;
}

}  // namespace

Command add_import(CLI::App& cli) {
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("import", "Load rows into an input table from a CSV file, all of them or none");
  add_db_option(app, a->db);
  // Offers the list for `false`, the tables that can be loaded, where export asks for the longer
  // one that includes tables a run writes.
  CLI::Option* table = app->add_option("--table", a->table, "which table the rows are for")
                            ->type_name(choices_type(table_list(false)));
  app->add_flag("--replace", a->replace, "a row already in the table (the same key) takes the file's values; without it, that is a problem");
  add_busy_timeout_option(app, a->busy_ms);
  add_csv_form_options(app, a->forms, false);
  // An option filling a vector would by default go on taking the words after it. With that turned
  // off, in `--ignore-column NOTE rows.csv` only NOTE is a column and rows.csv remains the file; a
  // second column needs the option again.
  app->add_option("--ignore-column", a->ignored, "pass over this column of the file (repeatable, one name each)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  CLI::Option* file = app->add_option("CSVFILE", a->file, "the CSV file to read; - reads standard input")
                           ->type_name(kFileType);
  // Added once the options it names exist, since get_option throws for an unknown one.
  add_whole_option(app, a->all,
                   {table, app->get_option("--replace"), file, app->get_option("--decimal-comma"),
                    app->get_option("--date-format"), app->get_option("--encoding"),
                    app->get_option("--ignore-column")},
                   "a whole payroll from the folder DIR that 'pgdta export --all' wrote");
  // Each needs the other, so giving one alone is bad usage. Neither is marked required, because
  // --all is used without them.
  table->needs(file);
  file->needs(table);
  app->footer(footer(
      "The first row names the columns, in any order; a column left out takes its default. The\n"
      "separator (',', ';' or tab) is found from that row and named. The rows\n"
      "are checked as settle checks them, and each problem is named by file, line, column and value.\n"
      "Load the payroll types (TNM) and loan parameters (CMP) before the periods (CPR) and loans (MSP).\n"
      "Every column of every table: pgdta(1), TABLES; a small payroll to start from: examples/.\n" +
      std::string(kWholeImportHelp)));
  return {app, [a] { return run(*a); }, std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
