// pgdta export: a table as CSV.
#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include "base/exit_status.hpp"
#include "base/message.hpp"
#include "cli/csv_form_options.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "report/spool.hpp"
#include "tables/export.hpp"
#include "tables/table_info.hpp"
#include "tables/whole_export.hpp"
#include "whole_option.hpp"

namespace app::cli {
namespace {

// Writes one table as CSV, or the whole database into a folder when --all is given. For one table
// the rows go first into a temporary spool and from there to a file or the screen, so the
// destination is touched only after the export has succeeded. The options fill these fields before
// the action runs, and the optional ones stay empty when their option is absent, which is how the
// action picks its path.
struct Args {
  std::string db;
  std::string table;
  std::optional<std::int64_t> run;
  std::optional<std::string> output;
  std::optional<std::string> all;
  CsvForms forms;
};

// Replaces the file's contents with the spooled text, or throws a Failure naming the path and the
// system's reason. Opening truncates the file, so a write that fails part-way leaves it
// incomplete.
void write_file(const std::string& path, Spool& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    text.copy_to([&out](std::string_view piece) {
      // After a failed write the remaining pieces are passed over; the stream keeps its failed
      // state for the test after closing.
      if (out) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
  }
  // Closing flushes what is still buffered, so a full disk may show up only now. Testing the
  // stream before this would miss it.
  out.close();
  if (!out) {
    // Copied at once, since building the message could change errno. When it is 0 there is no
    // system reason to give, and the message says "failed".
    const int error = errno;
    throw Failure(Exit::failure, fmt::format("cannot write {}: {}", path, error != 0 ? std::strerror(error) : "failed"));
  }
}

}  // namespace

Command add_export(CLI::App& cli) {
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("export", "Write a table of the database as CSV, to a file or the screen");
  add_db_option(app, a->db);
  // The pointer is kept to be handed to add_whole_option below, with the others looked up by name.
  CLI::Option* table = app->add_option("--table", a->table, "which table to write: an input table, or one a run writes")
                            ->type_name(choices_type(table_list(true)));
  add_run_option(app, a->run, "only the rows of this run, by its number (of the tables RUN, TAB_N, RESULT, RRU, SHORTFALL)");
  app->add_option("--output", a->output, "the file to write (default: standard output)")->type_name(kFileType);
  add_csv_form_options(app, a->forms, true);
  // Comes after the other options because get_option throws for a name not yet registered.
  // --separator is among them only because the CSV forms were added with `writing` true.
  add_whole_option(app, a->all,
                   {table, app->get_option("--run"), app->get_option("--output"), app->get_option("--separator"),
                    app->get_option("--decimal-comma"), app->get_option("--date-format"),
                    app->get_option("--encoding")},
                   "every table, with a manifest, into the folder DIR (new or empty)");
  app->footer(footer(
      "What it writes of an input table, 'pgdta import' reads back unchanged. A text a spreadsheet\n"
      "would run as a formula starts with an apostrophe, which import takes off.\n" +
      std::string(kWholeExportHelp)));
  return {app, [a] {
            auto db = open_existing(a->db, kDefaultBusyMs);
            db->keep_cache_small();
            // The whole export goes its own way and returns here: the spool, --output and the note
            // at the end belong to a single table.
            if (a->all) {
              const WholeExportReport r = export_all(*db, *a->all);
              print(fmt::format("exported {} row(s) of {} table(s) from {} to {}\n", r.rows, r.tables, db->name(),
                                r.dir));
              return 0;
            }
            // Kept in a temporary file until every row is written: an export
            // that fails half-way writes nothing.
            Spool text;
            // If this throws, the output file has not been opened yet, so an existing file keeps
            // its contents.
            export_table(*db, a->table, a->run, a->forms, [&text](std::string_view piece) { text.write(piece); });
            if (a->output) {
              write_file(*a->output, text);
            } else {
              text.copy_to([](std::string_view piece) { print(piece); });
            }
            // Said after the rows and through `say`, not `print`, so the note does not become part
            // of the CSV.
            if (const auto note = balances_note(*db, a->table)) say("pgdta: note: {}\n", *note);
            return 0;
          }};
}

}  // namespace app::cli
