/*
 * Registers on a subcommand the options that say how a CSV file is written, each putting its value
 * straight into the caller's CsvForms. The options taking a word share one helper, which uses a
 * single reading function twice: first as the check that words the usage error, then to convert
 * the text. Since the options keep references into `forms`, that object must outlive the parsing,
 * not just this call.
 */
#include "cli/csv_form_options.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "base/escape.hpp"
#include "cli/command.hpp"
#include "tables/csv_separator.hpp"

namespace app::cli {
namespace {

// An option whose value a `named` function reads, and whose value it does not
// know is bad usage naming what it knows.
template <typename T, typename Named>
void add_named_option(CLI::App* app, const char* option, T& into, Named named, const std::string& known,
                      const std::string& type, const std::string& help) {
  const CLI::Validator check(
      [named, known](const std::string& text) -> std::string {
        // In CLI11 an empty string from a validator means the value is accepted; other text
        // becomes the error.
        if (named(text)) return {};
        return fmt::format("{} is none of {}", escaped(text), known);
      },
      "");
  // The dereference needs the check below: CLI11 validates an option's text before calling its
  // function, so `named` has already accepted what arrives here. `named` is copied into both
  // lambdas, while `into` is held by reference.
  app->add_option_function<std::string>(option, [&into, named](const std::string& text) { into = *named(text); }, help)
      ->type_name(type)
      ->check(check);
}

}  // namespace

void add_csv_form_options(CLI::App* app, CsvForms& forms, bool writing) {
  // Without `writing` the option is not registered at all, so asking the subcommand for
  // --separator by name would throw.
  if (writing) {
    add_named_option(app, "--separator", forms.separator, csv::separator_named, "',', ';', tab", choices_type("comma, semicolon, tab"),
                     "the field separator, comma by default (',' and ';' are taken too)");
  }
  app->add_flag("--decimal-comma", forms.decimal_comma,
                writing ? "numbers with a decimal comma: 1234,56"
                        : "numbers with a decimal comma: 1.234,56 or 1234,56");
  add_named_option(app, "--date-format", forms.dates, date_format_named, kDateFormats, choices_type(kDateFormats),
                   "the form of dates, YYYY-MM-DD by default");
  add_named_option(app, "--encoding", forms.encoding, encoding_named, "utf-8, latin1, windows-1252",
                   choices_type("utf-8, latin1, windows-1252"),
                   "the file's characters, utf-8 by default (latin1, windows-1252: what a spreadsheet saves on Windows)");
}

}  // namespace app::cli
