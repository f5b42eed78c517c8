// pgdta export: a table as CSV.
#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "base/exit_status.hpp"
#include "cli/csv_form_options.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "tables/export.hpp"
#include "tables/table_info.hpp"

namespace app::cli {
namespace {

struct Args {
  std::string db;
  std::string table;
  std::optional<std::int64_t> run;
  std::optional<std::string> output;
  CsvForms forms;
};

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    const int error = errno;
    throw Failure(Exit::failure, fmt::format("cannot write {}: {}", path, error != 0 ? std::strerror(error) : "failed"));
  }
}

}  // namespace

Command add_export(CLI::App& cli) {
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("export", "Write a table as CSV");
  add_db_option(app, a->db);
  app->add_option("--table", a->table, fmt::format("the table: {}", table_list(true)))->required();
  add_run_option(app, a->run, "only this run's rows (RUN, TAB_N, RESULT, RRU)");
  app->add_option("--output", a->output, "the file to write (default: standard output)");
  add_csv_form_options(app, a->forms, true);
  app->footer(footer(
      "What it writes of an input table, 'pgdta import' reads back unchanged: no value is an\n"
      "empty field, an empty text is \"\", reals are in their shortest exact form, and a text that\n"
      "a spreadsheet would run as a formula starts with an apostrophe, which import takes off."));
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            const std::string text = export_table(*db, a->table, a->run, a->forms);
            if (a->output) {
              write_file(*a->output, text);
            } else {
              print(text);
            }
            return 0;
          }};
}

}  // namespace app::cli
