#pragma once
// Loading rows of an input table from a CSV file, checked as settle checks
// them, together with what the database holds already.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"
#include "tables/csv_forms.hpp"

namespace app {

struct ImportReport {
  std::string table;
  std::size_t added = 0;
  std::size_t replaced = 0;
  // Problems the database had before, in rows the file does not touch: they
  // do not stop the import, and settle refuses them until they are fixed.
  std::size_t earlier_problems = 0;
  std::string earlier;  // one line each
};

// Loads the CSV `file` ("-": standard input; named `source` in messages) into
// `table`. The file is read twice, a block at a time: a pass that checks each
// row, holding none, and a pass that writes them, in one transaction; its
// keys and lines are held in temporary tables, not in memory.
// The header row names columns of the table, in any order, without regard to
// case; a column it leaves out, and an empty field, take the column's
// default. Every problem is listed as source, line, column, value and what is
// wrong, and then nothing is written (bad input): fields that do not fit the
// header, a key that is empty, repeated in the file, or already in the table
// without `replace`, and whatever settle's checks find in the table with the
// file's rows in it. With `replace` a row whose key is there already takes
// the file's values in the file's columns and keeps its others; for MNDC,
// which has no key, the file's rows replace those of the same currency and
// date. Throws Failure with the usage status for a table that import does not
// load.
//
// The file's bytes are read in `forms.encoding` (bytes that are no character
// of it are refused), its separator is the one its header line holds (said on
// standard error), its numbers and dates are read in `forms`' decimal mark
// and date form, and a header field named in `ignored` (without regard to
// case) is passed over, with its field in every row.
ImportReport import_table(store::Database& db, const std::string& table, const std::string& file,
                          const std::string& source, bool replace, const CsvForms& forms = {},
                          const std::vector<std::string>& ignored = {});

}  // namespace app
