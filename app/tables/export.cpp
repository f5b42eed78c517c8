/*
 * Writes one table as CSV, a row at a time, with the output held only a piece at a time.
 * export_table settles the table's name, the run and the row order first, then turns each value
 * into a cell with CellWriter, guided by one ColumnForm per column. The records gather in a piece
 * that hand_on encodes and passes to the sink. A count of output lines runs along with the rows,
 * because failures in a cell or in the encoding are reported by line.
 */
#include "tables/export.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/exit_status.hpp"
#include "base/read_transaction.hpp"
#include "host/runtime.hpp"
#include "host/text.hpp"
#include "store/layout.hpp"
#include "tables/csv.hpp"
#include "tables/decimal_comma.hpp"
#include "tables/table_info.hpp"

namespace app {
namespace {

using store::Stmt;

// A piece is handed on once it reaches this size; it can be larger, as the size is looked at only
// after a whole record.
constexpr std::size_t kPieceBytes = 64 * 1024;

// How one column of the table is written.
struct ColumnForm {
  std::string name;
  bool number = false;
  bool date = false;
};

class CellWriter {
 public:
  CellWriter(const CsvForms& forms, std::string table) : forms_(forms), table_(std::move(table)) {}

  // Chosen by the type of the stored value, not of the column, so a text that sits in a number
  // column reaches text_cell and is refused there under a decimal comma.
  std::string cell(const Stmt& s, int col, const ColumnForm& column, std::size_t line) const {
    switch (s.type(col)) {
      case store::Type::null:
        return {};
      case store::Type::integer:
        return std::to_string(s.integer(col));
      case store::Type::real: {
        const double v = s.real(col);
        // What SQLite reads back as infinity.
        if (std::isinf(v)) return v > 0 ? "9e999" : "-9e999";
        return forms_.decimal_comma ? number_cell(to_decimal_comma(host::format_real(v))) : host::format_real(v);
      }
      default:
        return text_cell(s.text(col), column, line);
    }
  }

 private:
  // A number in quotes when its decimal comma is the separator; it is never
  // taken for a formula.
  [[nodiscard]] std::string number_cell(const std::string& number) const {
    // With ',' as separator 1,5 is put in quotes; with ';' it stays bare.
    return number.find(forms_.separator) == std::string::npos ? number : "\"" + number + "\"";
  }

  [[nodiscard]] std::string text_cell(const std::string& text, const ColumnForm& column, std::size_t line) const {
    if (column.number && forms_.decimal_comma) {
      throw Failure(Exit::bad_input,
                    fmt::format("{} line {}: {} = '{}' is a text, which --decimal-comma cannot write as a number; "
                                "export without --decimal-comma to see the table as it is",
                                table_, line, column.name, text));
    }
    // An empty text is no date but is let through as it is; anything else must convert.
    if (column.date && forms_.dates != DateFormat::iso && !text.empty()) {
      const std::optional<std::string> date = iso_date_to(text, forms_.dates);
      if (!date) {
        throw Failure(Exit::bad_input,
                      fmt::format("{} line {}: {} = '{}' is not a date (YYYY-MM-DD), which --date-format cannot "
                                  "write as {}; export without --date-format to see the table as it is",
                                  table_, line, column.name, text, date_format_name(forms_.dates)));
      }
      return csv::to_cell(*date, forms_.separator);
    }
    return csv::to_cell(text, forms_.separator);
  }

  // Held by reference: the forms must outlive the writer.
  const CsvForms& forms_;
  std::string table_;
};

std::vector<ColumnForm> column_forms(const std::string& table, const std::vector<TableColumn>& columns) {
  std::vector<ColumnForm> forms;
  const store::Table* layout = store::find_table(table);
  for (const TableColumn& c : columns) {
    ColumnForm f{c.name, false, holds_dates(table, c.name)};
    if (layout != nullptr) {
      for (const store::Column& l : layout->columns) {
        // Compared without regard to case; a column the layout does not list stays a non-number.
        if (host::upper(l.name) == host::upper(c.name)) f.number = l.kind != store::Kind::text;
      }
    }
    forms.push_back(std::move(f));
  }
  return forms;
}

}  // namespace

void export_table(store::Database& db, const std::string& table, std::optional<std::int64_t> run,
                  const CsvForms& forms, const CsvSink& out) {
  db.require_layout();
  // Opened before the queries below and, as a local, closed after their statements are gone, also
  // when a failure is thrown.
  const ReadTransaction read(db);
  const std::optional<std::string> name = table_named(table, true);
  if (!name) throw Failure(Exit::usage, fmt::format("there is no table '{}' to export; the tables are {}", table, table_list(true)));
  const bool by_run =
      *name == "RUN" || *name == "TAB_N" || *name == "RESULT" || *name == "RRU" || *name == "SHORTFALL";
  if (run && !by_run) {
    throw Failure(Exit::usage,
                  fmt::format("--run selects rows of RUN, TAB_N, RESULT, RRU and SHORTFALL; {} has no runs", *name));
  }
  if (run) {
    Stmt exists = db.prepare("SELECT 1 FROM RUN WHERE ID = ?1");
    exists.bind(1, *run);
    if (!exists.step()) throw Failure(Exit::bad_input, fmt::format("there is no run {}", *run));
  }
  if (!db.table_exists(*name)) throw Failure(Exit::bad_input, fmt::format("{} has no table {}", db.name(), *name));

  const std::vector<TableColumn> columns = table_columns(db, *name);
  std::vector<std::string> names;
  std::vector<std::string> keys;
  for (const TableColumn& c : columns) {
    names.push_back(c.name);
    if (c.key > 0) keys.push_back(c.name);
  }
  // Rows in the order they were entered where the store keeps it, else by
  // key; a view (MNDC may be one) keeps the order it defines.
  const store::Database::Relation relation = db.relation(*name);
  std::string order;
  if (relation.entry_numbered) {
    order = fmt::format(" ORDER BY {}", db.entry_order());
  } else if (!relation.view && !keys.empty()) {
    order = fmt::format(" ORDER BY {}", fmt::join(keys, ", "));
  }
  const char* run_column = *name == "RUN" ? "ID" : "RUN_ID";
  // The columns are listed in the order of names, which keeps result column c in step with
  // shapes[c] below.
  Stmt rows = db.prepare_stream(fmt::format("SELECT {} FROM {}{}{}", fmt::join(names, ", "), *name,
                                     run ? fmt::format(" WHERE {} = ?1", run_column) : "", order));
  if (run) rows.bind(1, *run);

  const std::vector<ColumnForm> shapes = column_forms(*name, columns);
  const CellWriter writer(forms, *name);
  // Handed on in encoded pieces of some rows each; `first_line` is the line
  // the piece starts on, for what the encoding cannot write.
  std::string piece;
  std::size_t first_line = 1;
  const auto hand_on = [&](std::size_t next_line) {
    try {
      out(encode(piece, forms.encoding));
    } catch (const EncodingError& e) {
      throw Failure(Exit::bad_input, fmt::format("{} line {}: {}; export with another --encoding (utf-8 writes "
                                                 "every character)",
                                                 *name, first_line + e.line() - 1, e.what()));
    }
    piece.clear();
    first_line = next_line;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) piece += forms.separator;
    piece += csv::to_cell(names[i], forms.separator);
  }
  piece += '\n';
  std::size_t line = 2;  // the one the row starts on
  std::string record;
  while (rows.step()) {
    record.clear();
    for (int c = 0; c < rows.columns(); ++c) {
      if (c > 0) record += forms.separator;
      record += writer.cell(rows, c, shapes[static_cast<std::size_t>(c)], line);
    }
    record += '\n';
    // A text with line breaks spreads its record over several lines, so the line breaks in the
    // record are counted: one inside a text moves the next row on by two.
    line += static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
    piece += record;
    if (piece.size() >= kPieceBytes) hand_on(line);
  }
  // Sends what is left, which is the header alone when the table has no rows.
  hand_on(line);
}

}  // namespace app
