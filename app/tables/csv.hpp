#pragma once
// Comma-separated values as RFC 4180 has them: records of fields split by
// commas, a field in double quotes may hold commas, line breaks and quotes
// (doubled). Lines end in CRLF or LF. The separator may be another character
// than the comma (a semicolon, a tab): it is then what a quoted field may hold.
//
// Two additions: an empty field written in quotes ("") is an empty text, told
// apart from an empty field, which has no value; and a text that a
// spreadsheet would run as a formula is written with a leading apostrophe,
// which reading takes off again.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app::csv {

struct Field {
  std::string text;
  bool quoted = false;  // written in quotes: "" is an empty text
  [[nodiscard]] bool empty() const { return text.empty() && !quoted; }
};

struct Record {
  std::size_t line = 0;  // the line it starts on, from 1
  std::vector<Field> fields;
};

class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(std::size_t line, const std::string& what) : std::runtime_error(what), line_(line) {}
  [[nodiscard]] std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

// Every record of `text`. A UTF-8 byte-order mark at the start is skipped, and
// so are empty lines. Fields come back as written, apostrophes included (see
// from_cell). Throws SyntaxError at a quote inside an unquoted field, text
// after a closing quote, or a quoted field that never ends.
std::vector<Record> read(std::string_view text, char separator = ',');

// The records of a text given a piece at a time, as read() finds them, each
// as soon as it is whole: a file read in blocks holds one block and one
// record at a time.
class Reader {
 public:
  explicit Reader(char separator = ',') : separator_(separator) {}
  // The next piece of the text.
  void feed(std::string_view text);
  // The text has no more pieces: what is left of it is its last record.
  void finish() { finished_ = true; }
  // The next whole record, or nullopt until more is fed (or, finished, at
  // the end). Throws SyntaxError as read() does.
  std::optional<Record> next();

 private:
  char separator_;
  std::string text_;
  std::size_t at_ = 0;    // where the next record starts in text_
  std::size_t line_ = 1;  // the line at_ is on
  bool started_ = false;  // the byte-order mark looked for
  bool finished_ = false;
};

// The value a field stands for: its text without the apostrophe that
// to_cell put before a formula.
std::string from_cell(const Field& field);

// One field as written: `value` kept from a spreadsheet's formulas, and in
// quotes when it holds the separator, a quote, a line break, blanks at either
// end, a byte-order mark in front, or is empty.
std::string to_cell(std::string_view value, char separator = ',');
// to_cell(value) added to the end of `out`.
void append_cell(std::string& out, std::string_view value, char separator = ',');
// As to_cell, but an empty text is an empty field: no value.
std::string optional_cell(std::string_view value, char separator = ',');

// Whether a spreadsheet would take `value` as a formula: it starts (after any
// apostrophes) with =, +, -, @, a tab or a carriage return and is not a plain
// number such as -12.5.
bool formula_like(std::string_view value);

}  // namespace app::csv
