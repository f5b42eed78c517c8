#pragma once
// The options of import and export that name the forms of a CSV file:
// --decimal-comma, --date-format, --encoding and, `writing` (export),
// --separator; import finds the separator in the file.
#include <CLI/CLI.hpp>

#include "tables/csv_forms.hpp"

namespace app::cli {

void add_csv_form_options(CLI::App* app, CsvForms& forms, bool writing);

}  // namespace app::cli
