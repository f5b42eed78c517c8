#pragma once
// Writing a table as CSV that import reads back unchanged.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.hpp"
#include "tables/csv_forms.hpp"

namespace app {

// Every row of `table` (any input or ledger table), in the order the rows
// were entered, under a header of its columns; with `run`, only the rows of
// that run (RUN, TAB_N, RESULT and RRU). No value is an empty field, an empty
// text is "", reals are written in their shortest exact form (infinity as
// 9e999), and a text a spreadsheet would run as a formula gets a leading
// apostrophe. Throws Failure: usage for a table it does not know or a run
// given for a table without runs, bad input for a run that does not exist.
//
// In other `forms` than the defaults, fields are separated by
// `forms.separator`, numbers have a decimal comma (no group separators),
// dates are written in `forms.dates` and the text is in `forms.encoding`;
// import given the same forms reads it back unchanged. A value that cannot be
// written in them (a text in a number or date column, a character the
// encoding lacks) is bad input, named by line and column.
//
// The text is handed to `out` in pieces of some rows each as the rows are
// read; a failure may come after some pieces, so a caller that must show
// all or nothing keeps them until it returns.
using CsvSink = std::function<void(std::string_view)>;
void export_table(store::Database& db, const std::string& table, std::optional<std::int64_t> run,
                  const CsvForms& forms, const CsvSink& out);

}  // namespace app
