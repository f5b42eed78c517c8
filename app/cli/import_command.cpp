// pgdta import: rows of an input table from a CSV file.
#include <fmt/format.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "base/exit_status.hpp"
#include "base/message.hpp"
#include "cli/csv_form_options.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "tables/import.hpp"
#include "tables/table_info.hpp"

namespace app::cli {
namespace {

struct Args {
  std::string db;
  std::string table;
  std::string file;
  bool replace = false;
  int busy_ms = kDefaultBusyMs;
  CsvForms forms;
  std::vector<std::string> ignored;
};

std::string contents(const std::string& file) {
  std::stringstream text;
  if (file == "-") {
    text << std::cin.rdbuf();
    return text.str();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure(Exit::usage, fmt::format("cannot read {}: no such file, or not readable", file));
  text << in.rdbuf();
  if (in.bad()) throw Failure(Exit::failure, fmt::format("cannot read {}", file));
  return text.str();
}

int run(const Args& a) {
  auto db = open_existing(a.db, a.busy_ms);
  const std::string text = contents(a.file);
  const ImportReport r = import_table(*db, a.table, text, a.file == "-" ? "standard input" : a.file, a.replace,
                                      a.forms, a.ignored);
  print(fmt::format("{}: {} row(s) into {} ({} added, {} replaced)\n", a.file == "-" ? "standard input" : a.file,
                    r.added + r.replaced, r.table, r.added, r.replaced));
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
  CLI::App* app = cli.add_subcommand("import", "Load rows of an input table from a CSV file");
  add_db_option(app, a->db);
  app->add_option("--table", a->table, fmt::format("the table: {}", table_list(false)))->required();
  app->add_flag("--replace", a->replace, "a row whose key is there already takes the file's values");
  add_busy_timeout_option(app, a->busy_ms);
  add_csv_form_options(app, a->forms, false);
  app->add_option("--ignore-column", a->ignored, "pass over this column of the file (repeatable, one name each)")
      ->allow_extra_args(false);
  app->add_option("CSVFILE", a->file, "the CSV file; - for standard input")->required();
  app->footer(footer(
      "The header row names the columns, in any order and without regard to case; a column left\n"
      "out, and an empty field, take the column's default (no date for dates); \"\" is an empty\n"
      "text. Dates YYYY-MM-DD, decimal point '.'. The rows are checked as settle checks them,\n"
      "together with what the database holds, and nothing is written unless every row passes;\n"
      "each problem is named by file, line, column and value (status 3). A key that is there\n"
      "already is a problem unless --replace. Load CMP and TNM before CPR and MSP.\n"
      "Every column of every input table (meaning, unit, allowed values, width, default) is\n"
      "described in README.md, section \"The input tables\"; examples/ has a small payroll."));
  return {app, [a] { return run(*a); }, std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
