/*
 * Loads a CSV file into an input table in one transaction, reading the file twice. The first pass
 * checks each row's form and its key, against the file and the table, and writes none; the second
 * writes the rows that passed. check_all runs before and after the writing, and the difference
 * tells which problems the file brought. Problems gather in problems_ so that one failure lists
 * them together, and commit is reached only when there are none. quiet_ marks the second pass,
 * which reuses the header and separator found in the first.
 */
#include "tables/import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/message.hpp"
#include "base/problem.hpp"
#include "checks/load.hpp"
#include "host/text.hpp"
#include "store/layout.hpp"
#include "tables/csv.hpp"
#include "tables/csv_separator.hpp"
#include "tables/decimal_comma.hpp"
#include "tables/table_info.hpp"
#include "tables/text_blocks.hpp"

namespace app {
namespace {

using store::Database;
using store::Stmt;

// The pointer leads into Importer's columns_; the index counts only fields that are not ignored,
// as Header::columns and Row::values do.
struct KeyPart {
  const TableColumn* column = nullptr;
  std::optional<std::size_t> field;  // none: not in the file, the column's default
};

// Two ways of counting meet here: ignored has an entry for each field of the file, columns only
// for those kept. With the header A, X, B and X ignored, B is entry 2 of ignored but entry 1 of
// columns, counted from 0.
struct Header {
  std::size_t fields = 0;                   // the header's fields, ignored ones too
  std::vector<bool> ignored;                // per field
  std::vector<const TableColumn*> columns;  // one per field not ignored
  std::vector<KeyPart> key;                 // in key order
};

// The key is kept apart from the values because its parts are trimmed and may come from a default,
// while the values are what gets written.
struct Row {
  std::size_t line = 0;
  std::vector<std::optional<std::string>> values;  // per field; none: the column's default
  std::vector<std::string> key;                    // without trailing blanks
};

std::string quoted(std::string_view s) { return fmt::format("'{}'", s); }

std::string key_text(const std::vector<std::string>& key) {
  if (key.size() == 1) return quoted(key.front());
  std::vector<std::string> parts;
  for (const std::string& k : key) parts.push_back(quoted(k));
  return fmt::format("({})", fmt::join(parts, ", "));
}

// Has the database evaluate the default's SQL expression, so that a key part the file leaves out
// is looked up by the value the table would give it.
std::string default_value(Database& db, const TableColumn& c) {
  if (!c.default_sql) return {};
  Stmt s = db.prepare("SELECT " + *c.default_sql);
  return s.step() ? s.text(0) : std::string();
}

// MNDC has no key of its own; a currency's value on a date is what a row
// stands for.
std::vector<std::string> key_columns(const std::string& table, const std::vector<TableColumn>& columns) {
  if (table == "MNDC") return {"ORIGEN", "FECHA"};
  std::vector<const TableColumn*> keyed;
  for (const TableColumn& c : columns) {
    if (c.key > 0) keyed.push_back(&c);
  }
  // The key's own order can differ from the order of the columns in the table.
  std::sort(keyed.begin(), keyed.end(), [](const TableColumn* a, const TableColumn* b) { return a->key < b->key; });
  std::vector<std::string> names;
  for (const TableColumn* c : keyed) names.push_back(c->name);
  return names;
}

// Good for one run: header_, problems_ and refused_ only ever grow.
class Importer {
 public:
  // columns_ is read with the member table_, since the parameter has been moved from; this needs
  // table_ declared before columns_.
  Importer(Database& db, std::string table, std::string source, bool replace, const CsvForms& forms,
           const std::vector<std::string>& ignored)
      : db_(db), table_(std::move(table)), source_(std::move(source)), replace_(replace), forms_(forms),
        ignored_(ignored), columns_(table_columns(db, table_)) {}

  ImportReport run(TextBlocks& input) {
    csv::Reader reader = header_reader(input);
    // A header field that names no column leaves a null pointer in header_.columns, which
    // writer_for follows, so a bad header ends the import before a row is read.
    fail_on_problems();

    // Declared before kept, so that after a failure the statements of kept are destroyed before
    // the transaction is.
    store::Transaction tx(db_);
    KeptKeys kept(db_, key_columns(table_, columns_).size());
    ImportReport report;
    report.table = table_;
    // Rows with a problem of their own stay out, and the checks run on the
    // others, so that every problem is listed at once.
    records(input, reader, [&](const csv::Record& record) {
      if (auto row = read_row(record)) check_key(*row, kept, report);
    });

    // The table's state before the file touches it; settle_checks compares with it to tell old
    // problems from new ones.
    const std::vector<Problem> before = check_all(db_);
    input.rewind();
    quiet_ = true;
    // Reads past the header again to give a reader that stands at the first row; with quiet_ set,
    // header_ and separator_ keep what the first pass found.
    reader = header_reader(input);
    Writer writer = writer_for(kept);
    std::size_t written = 0;
    records(input, reader, [&](const csv::Record& record) {
      // A row with a repeated or taken key reads without a problem the second time, so only
      // refused_ keeps it from the insert.
      if (refused_.contains(record.line)) return;
      if (auto row = read_row(record)) write(*row, writer, kept), ++written;
    });
    // settle_checks reports through problem, which drops what it is given while quiet_ is set.
    quiet_ = false;
    settle_checks(before, kept, report);
    fail_on_problems();
    // With 10 rows written and 3 keys already in the table, 7 were added. No row was refused by
    // now, so each key counted as replaced has a written row and the difference cannot fall below
    // zero.
    report.added = written - report.replaced;
    // Temporary tables last as long as the connection, so leaving them would make the next
    // import's CREATE fail.
    kept.drop();
    tx.commit();
    return report;
  }

 private:
  // What the file's rows leave in a temporary table while the import runs
  // (held there, not in memory): the first line of each key, and the line of
  // each row by the name the checks give it.
  class KeptKeys {
   public:
    // For a key of two parts the tables and statements use K1 and K2: the lookup reads K1 = ?1 AND
    // K2 = ?2, and the insert takes the line as ?3. The tables must exist before the statements on
    // them are prepared.
    KeptKeys(Database& db, std::size_t key_parts) : db_(db) {
      std::vector<std::string> columns;
      std::vector<std::string> keys;
      std::vector<std::string> conditions;
      for (std::size_t i = 1; i <= key_parts; ++i) {
        columns.push_back(fmt::format("K{} TEXT", i));
        keys.push_back(fmt::format("K{}", i));
        conditions.push_back(fmt::format("K{0} = ?{0}", i));
      }
      db_.prepare(fmt::format("CREATE TEMPORARY TABLE PGDTA_IMPORT_KEY ({}, LINE BIGINT, PRIMARY KEY ({}))",
                              fmt::join(columns, ", "), fmt::join(keys, ", ")))
          .run();
      db_.prepare("CREATE TEMPORARY TABLE PGDTA_IMPORT_LINE (NAME TEXT PRIMARY KEY, LINE BIGINT)").run();
      first_line_.emplace(db_.prepare(fmt::format("SELECT LINE FROM PGDTA_IMPORT_KEY WHERE {}", fmt::join(conditions, " AND "))));
      add_key_.emplace(db_.prepare(fmt::format("INSERT INTO PGDTA_IMPORT_KEY ({}, LINE) VALUES ({}, ?{})", fmt::join(keys, ", "),
                                         fmt::join(placeholders(key_parts), ", "), key_parts + 1)));
      add_line_.emplace(db_.prepare("INSERT INTO PGDTA_IMPORT_LINE (NAME, LINE) VALUES (?1, ?2) ON CONFLICT DO NOTHING"));
      line_of_.emplace(db_.prepare("SELECT LINE FROM PGDTA_IMPORT_LINE WHERE NAME = ?1"));
    }

    // The first line `key` is on, kept before; none: it is kept now, on `line`.
    std::optional<std::size_t> first_line(const std::vector<std::string>& key, std::size_t line) {
      // Looking up and keeping are one step here, so the first pass learns of a repeated key and
      // records a new one with a single call.
      if (std::optional<std::size_t> first = first_line(key)) return first;
      for (std::size_t i = 0; i < key.size(); ++i) add_key_->bind(static_cast<int>(i + 1), key[i]);
      add_key_->bind(static_cast<int>(key.size() + 1), static_cast<std::int64_t>(line)).run();
      return std::nullopt;
    }
    // Looks only, keeping nothing, which is what the second pass needs.
    std::optional<std::size_t> first_line(const std::vector<std::string>& key) {
      for (std::size_t i = 0; i < key.size(); ++i) first_line_->bind(static_cast<int>(i + 1), key[i]);
      std::optional<std::size_t> line;
      if (first_line_->step()) line = static_cast<std::size_t>(first_line_->integer(0));
      first_line_->reset();
      return line;
    }
    // The first row kept under `name` keeps it.
    void name_line(const std::string& name, std::size_t line) {
      add_line_->bind(1, name).bind(2, static_cast<std::int64_t>(line)).run();
    }
    std::optional<std::size_t> line_named(const std::string& name) {
      std::optional<std::size_t> line;
      if (line_of_->bind(1, name).step()) line = static_cast<std::size_t>(line_of_->integer(0));
      line_of_->reset();
      return line;
    }
    // The statements go before the tables they refer to. After this the other methods have no
    // statement to work with and must not be called.
    void drop() {
      first_line_.reset();
      add_key_.reset();
      add_line_.reset();
      line_of_.reset();
      db_.prepare("DROP TABLE PGDTA_IMPORT_KEY").run();
      db_.prepare("DROP TABLE PGDTA_IMPORT_LINE").run();
    }

   private:
    static std::vector<std::string> placeholders(std::size_t n) {
      std::vector<std::string> p;
      for (std::size_t i = 1; i <= n; ++i) p.push_back(fmt::format("?{}", i));
      return p;
    }
    Database& db_;
    std::optional<Stmt> first_line_;
    std::optional<Stmt> add_key_;
    std::optional<Stmt> add_line_;
    std::optional<Stmt> line_of_;
  };

  struct Writer {
    Stmt insert;
    std::optional<Stmt> remove;  // MNDC with replace: a currency's values on a date
  };

  // The file from its start, its separator found, and its header read.
  csv::Reader header_reader(TextBlocks& input) {
    std::optional<std::string> first;
    while (true) {
      first = block(input);
      if (!first || first->find_first_not_of("\r\n") != std::string::npos) break;
    }
    // Said once, on the first pass.
    if (!quiet_) separator_ = first ? separator_of(*first) : ',';
    csv::Reader reader(separator_);
    if (first) reader.feed(*first);
    std::optional<csv::Record> header;
    // The header may run over several blocks, for instance in a very long line, so blocks are fed
    // until the reader gives a record.
    while (true) {
      header = record(reader);
      if (header || !(first = block(input))) break;
      reader.feed(*first);
    }
    if (!header) {
      reader.finish();
      header = record(reader);
    }
    if (!header) {
      throw Failure(Exit::bad_input, fmt::format("{} is empty: it needs a header row naming columns of {}; nothing "
                                                 "was imported",
                                                 source_, table_));
    }
    // Reading it again would add each field to header_ a second time.
    if (!quiet_) read_header(*header);
    return reader;
  }

  // Each record after the header, block by block.
  template <typename Each>
  void records(TextBlocks& input, csv::Reader& reader, Each&& each) {
    // The reader comes first, since the block that held the header may hold rows as well; a new
    // block is fed only when no whole record is left.
    while (true) {
      while (std::optional<csv::Record> r = record(reader)) each(*r);
      const std::optional<std::string> next = block(input);
      if (!next) break;
      reader.feed(*next);
    }
    reader.finish();
    while (std::optional<csv::Record> r = record(reader)) each(*r);
  }

  std::optional<csv::Record> record(csv::Reader& reader) {
    try {
      return reader.next();
    } catch (const csv::SyntaxError& e) {
      throw Failure(Exit::bad_input, fmt::format("{} line {}: {}; nothing was imported", source_, e.line(), e.what()));
    }
  }

  // The separator the header line holds, said on standard error.
  char separator_of(std::string_view text) const {
    const csv::SeparatorChoice choice = csv::header_separator(text, [&](std::string_view field) {
      // A field of blanks alone gives npos, which min turns into the field's size: substr then
      // returns an empty view instead of throwing.
      const std::string_view trimmed = field.substr(std::min(field.find_first_not_of(' '), field.size()));
      const std::string name = host::upper(host::rtrim(trimmed));
      const auto named = [&](std::string_view n) { return host::upper(n) == name; };
      // Ignored columns count as column names too, or a header that holds one would seem split by
      // the wrong separator.
      return std::any_of(columns_.begin(), columns_.end(), [&](const TableColumn& c) { return named(c.name); }) ||
             std::any_of(ignored_.begin(), ignored_.end(), named);
    });
    std::vector<std::string> found;
    for (char s : choice.found) found.push_back(csv::separator_name(s));
    std::string why;
    if (choice.found.size() > 1) {
      why = fmt::format(" (the header line holds {}; {})", fmt::join(found, " and "),
                        choice.fallback ? "the header does not tell which separates column names"
                                        : "only this one separates column names");
    }
    say("{}: separator {}{}{}\n", source_, csv::separator_name(choice.separator), why,
        choice.separator == ';' && !forms_.decimal_comma
            ? "; numbers are read with a decimal point (1234.56): give --decimal-comma for 1.234,56"
            : "");
    return choice.separator;
  }

  std::optional<std::string> block(TextBlocks& input) const {
    try {
      return input.next();
    } catch (const EncodingError& e) {
      throw Failure(Exit::bad_input,
                    fmt::format("{} line {}, byte offset {}: {}; nothing was imported{}", source_, e.line(),
                                e.offset(), e.what(),
                                forms_.encoding == Encoding::utf8
                                    ? " (a file saved as Latin-1 or Windows-1252? give --encoding latin1 or "
                                      "--encoding windows-1252)"
                                    : ""));
    }
  }

  // On the second pass (quiet) the file's problems are known already.
  void problem(std::size_t line, std::string text) {
    if (quiet_) return;
    refused_.insert(line);
    problems_.push_back(fmt::format("{} line {}: {}", source_, line, std::move(text)));
  }

  void fail_on_problems() {
    if (problems_.empty()) return;
    throw Failure(Exit::bad_input, fmt::format("bad input, nothing was imported into {} ({} problem{}):\n  {}",
                                               table_, problems_.size(), problems_.size() == 1 ? "" : "s",
                                               fmt::join(problems_, "\n  ")));
  }

  void read_header(const csv::Record& record) {
    std::vector<std::string> names;
    for (const TableColumn& c : columns_) names.push_back(c.name);
    std::map<const TableColumn*, std::size_t> seen;
    std::set<std::string> ignored_seen;  // upper-cased
    header_.fields = record.fields.size();
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      const std::string name(host::rtrim(record.fields[i].text.substr(
          std::min(record.fields[i].text.find_first_not_of(' '), record.fields[i].text.size()))));
      const auto ignored = std::find_if(ignored_.begin(), ignored_.end(),
                                        [&](const std::string& n) { return host::upper(n) == host::upper(name); });
      header_.ignored.push_back(!name.empty() && ignored != ignored_.end());
      if (header_.ignored.back()) {
        ignored_seen.insert(host::upper(name));
        continue;
      }
      const TableColumn* column = nullptr;
      for (const TableColumn& c : columns_) {
        if (host::upper(c.name) == host::upper(name)) column = &c;
      }
      if (name.empty()) {
        problem(record.line, fmt::format("header field {} names no column; the columns of {} are {}", i + 1, table_,
                                         fmt::join(names, ", ")));
      } else if (column == nullptr) {
        problem(record.line, fmt::format("column '{}' (header field {}): {} has no such column; its columns are {} "
                                         "(give --ignore-column '{}' to pass it over)",
                                         name, i + 1, table_, fmt::join(names, ", "), name));
      } else if (const auto it = seen.find(column); it != seen.end()) {
        problem(record.line, fmt::format("column '{}' (header field {}) is named again; header field {} names it "
                                         "first",
                                         name, i + 1, it->second + 1));
      } else {
        seen.emplace(column, i);
      }
      // Pushed even when it is null or a repeat, to keep the entries in step with the fields; the
      // problem noted above stops the import before a row is read.
      header_.columns.push_back(column);
    }
    for (const std::string& n : ignored_) {
      if (!ignored_seen.contains(host::upper(n))) {
        say("{}: note: --ignore-column '{}': the header has no such column\n", source_, n);
      }
    }
    for (const std::string& k : key_columns(table_, columns_)) {
      const auto at = std::find_if(header_.columns.begin(), header_.columns.end(),
                                   [&](const TableColumn* c) { return c != nullptr && c->name == k; });
      // The names from key_columns, also the two fixed ones of MNDC, must be among columns_, as
      // the iterator is followed below.
      const auto column = std::find_if(columns_.begin(), columns_.end(),
                                       [&](const TableColumn& c) { return c.name == k; });
      if (at != header_.columns.end()) {
        header_.key.push_back({&*column, static_cast<std::size_t>(at - header_.columns.begin())});
      } else if (column->default_sql) {
        // A key column the file leaves out is accepted when it has a default, and read_row then
        // takes that for each row.
        header_.key.push_back({&*column, std::nullopt});
      } else {
        problem(record.line, fmt::format("there is no column {}, which every row of {} needs (its key: {})", k,
                                         table_, fmt::join(key_columns(table_, columns_), ", ")));
      }
    }
  }

  // Goes from the file's record to a row in the program's terms: ignored fields dropped, forms
  // converted, then the key built from the converted values. Both passes call it; nothing returned
  // means a problem has been noted, or was in the first pass.
  std::optional<Row> read_row(const csv::Record& record) {
    // Equal counts keep header_.ignored[i] within range and line up row.values with
    // header_.columns.
    if (record.fields.size() != header_.fields) {
      problem(record.line, fmt::format("has {} field{}; the header has {}", record.fields.size(),
                                       record.fields.size() == 1 ? "" : "s", header_.fields));
      return std::nullopt;
    }
    Row row;
    row.line = record.line;
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      const csv::Field& f = record.fields[i];
      if (header_.ignored[i]) continue;
      row.values.push_back(f.empty() ? std::nullopt : std::optional<std::string>(csv::from_cell(f)));
    }
    if (!in_program_forms(row)) return std::nullopt;
    // Must come before the key is built: a whole number written 1e3 is rewritten to 1000, and the
    // key has to carry that text.
    if (db_.server()) hold_numbers_only(row);
    bool complete = true;
    for (const KeyPart& part : header_.key) {
      const TableColumn& c = *part.column;
      const std::optional<std::string>* value = part.field ? &row.values[*part.field] : nullptr;
      if (value != nullptr && *value && !host::rtrim(**value).empty()) {
        row.key.emplace_back(host::rtrim(**value));
      } else if (c.default_sql) {
        row.key.push_back(default_value(db_, c));
      } else {
        problem(record.line, fmt::format("column {} is empty; every row of {} needs it", c.name, table_));
        complete = false;
      }
    }
    if (!complete) return std::nullopt;
    return row;
  }

  // The row's numbers and dates rewritten from the file's forms into the
  // program's; false, with a problem for each, when one is not in its form.
  bool in_program_forms(Row& row) {
    bool fine = true;
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      if (!row.values[i] || header_.columns[i] == nullptr) continue;
      const std::string& name = header_.columns[i]->name;
      std::string& value = *row.values[i];
      // An empty text is refused in a number column, as from_decimal_comma takes none, while the
      // date branch lets it pass.
      if (forms_.decimal_comma && kind_of(name) != store::Kind::text) {
        if (const std::optional<std::string> number = from_decimal_comma(value)) {
          value = *number;
        } else {
          problem(row.line, fmt::format("{} = '{}' is not a number as --decimal-comma reads it ({})", name, value,
                                        kDecimalCommaForm));
          fine = false;
        }
      } else if (forms_.dates != DateFormat::iso && holds_dates(table_, name) && !value.empty()) {
        if (const std::optional<std::string> iso = iso_date_from(value, forms_.dates)) {
          value = *iso;
        } else {
          problem(row.line, fmt::format("{} = '{}' is not a date ({})", name, value, date_format_name(forms_.dates)));
          fine = false;
        }
      }
    }
    return fine;
  }

  // What a column holds on a server, whose columns are typed.
  [[nodiscard]] store::Kind kind_of(const std::string& column) const {
    // A table or column the layout does not list counts as text, and so is not checked as a
    // number.
    if (const store::Table* t = store::find_table(table_)) {
      for (const store::Column& c : t->columns) {
        if (host::upper(c.name) == host::upper(column)) return c.kind;
      }
    }
    return store::Kind::text;
  }

  // A server's number column cannot hold a text: the value is named as
  // settle's checks name it, and the row goes on without it, so that the
  // checks find whatever else is wrong with it (nothing is written then).
  void hold_numbers_only(Row& row) {
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      if (!row.values[i] || header_.columns[i] == nullptr) continue;
      const store::Kind kind = kind_of(header_.columns[i]->name);
      if (kind == store::Kind::text) continue;
      const std::string& text = *row.values[i];
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      // The whole text must be used up, so 12x is no number; an empty text needs its own test,
      // because strtod then stops at its end as well.
      const bool number = !text.empty() && end == text.c_str() + text.size();
      // 2^63, exactly a double: no whole number the server holds reaches it,
      // and a value outside cannot be cast.
      constexpr double kWholeBound = 9223372036854775808.0;
      const bool whole = kind == store::Kind::integer;
      // The tests build on each other: floor and the range are looked at only for a finite number,
      // and the cast below is reached only by one within the range.
      const char* what = !number                                  ? "is not a number"
                         : !std::isfinite(v)                      ? "is not a finite number"
                         : whole && v != std::floor(v)            ? "is not a whole number"
                         : whole && !(v >= -kWholeBound && v < kWholeBound)
                             ? "is outside the range of whole numbers (-9223372036854775808 to 9223372036854775807)"
                             : nullptr;
      if (what == nullptr) {
        if (kind == store::Kind::integer) row.values[i] = fmt::format("{}", static_cast<long long>(v));
        continue;
      }
      // Written to problems_ directly: problem would put the line into refused_, and the row would
      // then not be written for the checks to see.
      if (!quiet_) {
        problems_.push_back(fmt::format("{} line {}: {} = '{}' {}", source_, row.line, header_.columns[i]->name,
                                        text, what));
      }
      // The insert then puts the column's default or NULL in its place; the entry in problems_
      // keeps it from being committed.
      row.values[i].reset();
    }
  }

  void check_key(const Row& row, KeptKeys& kept, ImportReport& report) {
    if (!exists_) {
      std::vector<std::string> conditions;
      const std::vector<std::string> keys = key_columns(table_, columns_);
      for (std::size_t i = 0; i < keys.size(); ++i) conditions.push_back(fmt::format("{} = ?{}", keys[i], i + 1));
      exists_ = db_.prepare(fmt::format("SELECT 1 FROM {} WHERE {} LIMIT 1", table_, fmt::join(conditions, " AND ")));
    }
    const bool mndc = table_ == "MNDC";
    if (const std::optional<std::size_t> first = kept.first_line(row.key, row.line)) {
      // Values of a currency on one date stay in the file's order.
      if (!mndc) problem(row.line, fmt::format("{} has the key {} of line {} too", table_, key_text(row.key), *first));
      // Leaving here keeps a repeated key from being counted as replaced twice.
      return;
    }
    for (std::size_t i = 0; i < row.key.size(); ++i) exists_->bind(static_cast<int>(i + 1), row.key[i]);
    // Nothing of the file is written during the first pass, so a hit is a row that was there
    // before.
    const bool there = exists_->step();
    exists_->reset();
    if (!there) return;
    if (!replace_) {
      problem(row.line, mndc ? fmt::format("MNDC has values of currency '{}' on {} already; give --replace to "
                                           "replace them with the file's",
                                           row.key[0], row.key[1])
                             : fmt::format("{} has a row with the key {} already; give --replace to replace its "
                                           "values with the file's",
                                           table_, key_text(row.key)));
    } else {
      ++report.replaced;
    }
  }

  Writer writer_for(KeptKeys&) {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<std::string> updates;
    for (std::size_t i = 0; i < header_.columns.size(); ++i) {
      const TableColumn& c = *header_.columns[i];
      names.push_back(c.name);
      // A column named in an INSERT does not get its default when NULL is bound, so coalesce
      // brings it back: in essence coalesce(?2, 0) for a second column with a default of 0. An
      // empty field therefore means the default, not NULL, in such a column.
      values.push_back(fmt::format("coalesce({}, {})", db_.parameter_as(static_cast<int>(i + 1), kind_of(c.name)),
                                   c.default_sql.value_or("NULL")));
      // excluded is the row that was to be inserted. Columns the file lacks are not in the list
      // and keep their values when a row is replaced.
      if (c.key == 0) updates.push_back(fmt::format("{0} = excluded.{0}", c.name));
    }
    std::string sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", table_, fmt::join(names, ", "),
                                  fmt::join(values, ", "));
    const bool mndc = table_ == "MNDC";
    if (replace_ && !mndc) {
      std::vector<std::string> keys = key_columns(table_, columns_);
      // A file with key columns alone has nothing to update, hence NOTHING.
      sql += fmt::format(" ON CONFLICT ({}) DO {}", fmt::join(keys, ", "),
                         updates.empty() ? std::string("NOTHING") : "UPDATE SET " + fmt::format("{}", fmt::join(updates, ", ")));
    }
    // The number a currency row gets, to name it in messages.
    if (mndc) sql += fmt::format(" RETURNING {}", db_.entry_order());
    Writer writer{db_.prepare(sql), std::nullopt};
    // MNDC has no key to conflict on, so replacing is a delete of the currency's values on the
    // date followed by plain inserts.
    if (replace_ && mndc) writer.remove = db_.prepare("DELETE FROM MNDC WHERE ORIGEN = ?1 AND FECHA = ?2");
    return writer;
  }

  void write(const Row& row, Writer& writer, KeptKeys& kept) {
    const bool mndc = table_ == "MNDC";
    // The file's values of a currency on a date replace the table's before
    // the first of them is written.
    if (writer.remove && kept.first_line(row.key) == row.line) {
      // The lines were kept in the first pass, so only the first row of a currency and date gets
      // here; a later one would delete the values just written.
      writer.remove->bind(1, row.key[0]).bind(2, row.key[1]).run();
    }
    Stmt& insert = writer.insert;
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      if (row.values[i]) {
        insert.bind(static_cast<int>(i + 1), *row.values[i]);
      } else {
        insert.bind_null(static_cast<int>(i + 1));
      }
    }
    std::int64_t entry = 0;
    // Only the MNDC insert returns a row, its entry number; stepping on to the end completes the
    // statement.
    if (insert.step()) {
      entry = insert.integer(0);
      while (insert.step()) {
      }
    }
    insert.reset();
    // The names must match the keys in check_all's problems, as settle_checks finds the line by
    // them. With a longer key the first part alone is kept too, and stands for the first row that
    // has it.
    kept.name_line(mndc ? currency_row_key(db_.entry_order(), entry, row.key[0]) : row.key.front(), row.line);
    // A key of several columns, as the checks name it ("P1, E1").
    if (!mndc && row.key.size() > 1) kept.name_line(fmt::format("{}", fmt::join(row.key, ", ")), row.line);
  }

  // Settle's checks over the table with the file's rows in it. A problem in a
  // row of the file, or one the file brought about elsewhere, stops the import.
  void settle_checks(const std::vector<Problem>& before, KeptKeys& kept, ImportReport& report) {
    // The value is left out, so a problem whose value alone has changed still counts as the same
    // one.
    const auto id = [](const Problem& p) {
      return std::make_tuple(p.table, std::string(host::rtrim(p.key)), p.column, p.what);
    };
    std::set<std::tuple<std::string, std::string, std::string, std::string>> earlier;
    for (const Problem& p : before) earlier.insert(id(p));
    std::vector<Problem> untouched;
    for (const Problem& p : check_all(db_)) {
      // A problem in a row of the file counts against it even when the table had it before.
      const std::optional<std::size_t> line =
          p.table == table_ ? kept.line_named(std::string(host::rtrim(p.key))) : std::nullopt;
      if (line) {
        problem(*line, fmt::format("{} = {} {}", p.column, p.value, p.what));
      } else if (!earlier.contains(id(p))) {
        // No line of the file can be named, so it does not go through problem.
        problems_.push_back(fmt::format("{}: with its rows, {}", source_, describe({p}).substr(2)));
      } else {
        untouched.push_back(p);
      }
    }
    report.earlier_problems = untouched.size();
    report.earlier = describe(untouched);
  }

  Database& db_;
  std::string table_;
  std::string source_;
  bool replace_;
  CsvForms forms_;
  std::vector<std::string> ignored_;
  // header_ points into it, so it must not change once the header is read.
  std::vector<TableColumn> columns_;
  Header header_;
  std::vector<std::string> problems_;
  std::set<std::size_t> refused_;  // lines with a problem of their own
  std::optional<Stmt> exists_;     // a key in the table
  bool quiet_ = false;             // the second pass
  char separator_ = ',';
};

}  // namespace

ImportReport import_table(Database& db, const std::string& table, const std::string& file, const std::string& source,
                          bool replace, const CsvForms& forms, const std::vector<std::string>& ignored) {
  db.require_layout();
  const std::optional<std::string> name = table_named(table, false);
  if (!name) {
    // The second lookup tells a table that exists but is not an input from a name that is unknown,
    // for the message.
    throw Failure(Exit::usage,
                  table_named(table, true)
                      ? fmt::format("{} is written by settle and close; import loads only the input tables {}",
                                    table, table_list(false))
                      : fmt::format("there is no input table '{}'; import loads {}", table, table_list(false)));
  }
  TextBlocks input(file, forms.encoding);
  // Each pass goes through the file once and writes each row once: a page
  // cache that fills with the table gains it nothing.
  db.keep_cache_small();
  return Importer(db, *name, source, replace, forms, ignored).run(input);
}

}  // namespace app
