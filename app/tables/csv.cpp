/*
 * Splits text into records and writes values as cells that read back unchanged through from_cell.
 * Reader keeps the unread text in a buffer: next() works ahead on its own position and line, and
 * stores them only when a record is whole, so a record cut off by the end of a block is parsed
 * again from its start after the next feed(). read() is the same parser, fed once and finished
 * before the first next().
 */
#include "tables/csv.hpp"

#include <fmt/format.h>

namespace app::csv {
namespace {

// The whole text must be a number: -12.5, +.5 and 1e-3 pass; a lone minus sign, 1e and -1+2 do
// not. The decimal mark is the point, so -12,5 fails too and formula_like takes it for a formula.
bool plain_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

}  // namespace

bool formula_like(std::string_view value) {
  // Apostrophes are looked past so that a value having its own survives: '=A1 is written as ''=A1,
  // and from_cell takes one off again.
  const std::size_t start = value.find_first_not_of('\'');
  if (start == std::string_view::npos) return false;
  const std::string_view rest = value.substr(start);
  switch (rest.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
      return true;
    case '+':
    case '-':
      return !plain_number(rest);
    default:
      return false;
  }
}

std::string from_cell(const Field& field) {
  const std::string_view t = field.text;
  // Only an apostrophe in front of a formula goes: '=A1 becomes =A1, while '90s stays as it is.
  if (!t.empty() && t.front() == '\'' && formula_like(t.substr(1))) return std::string(t.substr(1));
  return field.text;
}

std::string to_cell(std::string_view value, char separator) {
  std::string text;
  // Added before the test for quotes, so that it ends up inside them.
  if (formula_like(value)) text += '\'';
  text += value;
  // A byte-order mark in front would be taken off by read() as the file's own
  // when the cell starts the file.
  const bool quote = text.empty() || text.find_first_of("\"\r\n") != std::string::npos ||
                     text.find(separator) != std::string::npos || text.front() == ' ' ||
                     text.back() == ' ' || text.front() == '\t' || text.back() == '\t' ||
                     text.starts_with("\xEF\xBB\xBF");
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// The test must hold only for values that to_cell returns unchanged. A new reason to quote there
// has to be added here as well, or the two would write different cells.
void append_cell(std::string& out, std::string_view value, char separator) {
  // What needs neither the apostrophe nor quotes is its own cell.
  const bool plain = !value.empty() && !formula_like(value) && value.find_first_of("\"\r\n") == std::string_view::npos &&
                     value.find(separator) == std::string_view::npos && value.front() != ' ' && value.back() != ' ' &&
                     value.front() != '\t' && value.back() != '\t' && !value.starts_with("\xEF\xBB\xBF");
  if (plain) {
    out += value;
  } else {
    out += to_cell(value, separator);
  }
}

std::string optional_cell(std::string_view value, char separator) {
  return value.empty() ? std::string() : to_cell(value, separator);
}

void Reader::feed(std::string_view text) {
  // Read text is dropped only once it makes up half the buffer, so an erase never moves more bytes
  // than it frees: at 600 of 1000 it moves 400, at 400 it waits.
  if (at_ > 0 && at_ * 2 >= text_.size()) {
    text_.erase(0, at_);
    at_ = 0;
  }
  text_ += text;
}

std::optional<Record> Reader::next() {
  if (!started_) {
    // Not before three bytes are there, or the file's end.
    if (text_.size() - at_ < 3 && !finished_) return std::nullopt;
    if (std::string_view(text_).substr(at_, 3) == "\xEF\xBB\xBF") at_ += 3;
    started_ = true;
  }
  const std::string_view text = text_;
  const std::size_t n = text.size();
  std::size_t i = at_;
  std::size_t line = line_;
  const auto at_line_end = [&](std::size_t k) { return k < n && (text[k] == '\n' || text[k] == '\r'); };
  // A lone CR at the end of what was fed may be the first half of a CRLF.
  const auto line_end_whole = [&](std::size_t k) { return finished_ || text[k] != '\r' || k + 1 < n; };
  // Steps over one line break (CRLF, LF or a lone CR).
  const auto skip_line_end = [&](std::size_t& k) {
    if (text[k] == '\r' && k + 1 < n && text[k + 1] == '\n') ++k;
    ++k;
    ++line;
  };
  while (at_line_end(i)) {
    if (!line_end_whole(i)) break;
    skip_line_end(i);
  }
  // Empty lines are done with, whatever follows, so they are stored even if the next record is not
  // whole yet.
  at_ = i;
  line_ = line;
  if (i >= n || !line_end_whole(i)) return std::nullopt;
  Record record;
  record.line = line;
  while (true) {
    Field field;
    if (i < n && text[i] == '"') {
      field.quoted = true;
      // Kept for the error message, as line moves on with each break inside the field.
      const std::size_t opened = line;
      ++i;
      while (true) {
        if (i >= n) {
          if (!finished_) return std::nullopt;
          throw SyntaxError(opened, "a quoted field that starts on this line is never closed");
        }
        if (text[i] == '"') {
          // A quote at the end of the buffer may close the field or be the first of a doubled
          // pair; only the next byte tells.
          if (i + 1 >= n && !finished_) return std::nullopt;
          if (i + 1 < n && text[i + 1] == '"') {
            field.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == '\r' && i + 1 >= n && !finished_) return std::nullopt;
        // A CRLF counts once, at its LF; a lone CR counts by itself.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= n || text[i + 1] != '\n'))) ++line;
        field.text += text[i++];
      }
      if (i >= n && !finished_) return std::nullopt;
      if (i < n && text[i] != separator_ && !at_line_end(i)) {
        throw SyntaxError(line, fmt::format("text after the closing quote of field {} (a quote inside a quoted "
                                            "field is written twice: \"\")",
                                            record.fields.size() + 1));
      }
    } else {
      while (i < n && text[i] != separator_ && !at_line_end(i)) {
        if (text[i] == '"') {
          throw SyntaxError(line, fmt::format("a quote inside field {}, which does not start with one (a field "
                                              "holding quotes is written in quotes, each quote twice)",
                                              record.fields.size() + 1));
        }
        field.text += text[i++];
      }
      // The field may go on in the next piece: 12 followed by 3 is 123.
      if (i >= n && !finished_) return std::nullopt;
    }
    record.fields.push_back(std::move(field));
    if (i < n && text[i] == separator_) {
      // Another field always follows a separator, so a text ending in a comma ends in an empty
      // field.
      ++i;
      continue;
    }
    break;
  }
  if (i < n) {
    // Ending the record at a CR whose LF is still to come would leave that LF to be counted as a
    // line of its own.
    if (!line_end_whole(i)) return std::nullopt;
    skip_line_end(i);
  }
  at_ = i;
  line_ = line;
  return record;
}

std::vector<Record> read(std::string_view text, char separator) {
  Reader reader(separator);
  reader.feed(text);
  reader.finish();
  std::vector<Record> records;
  while (std::optional<Record> record = reader.next()) records.push_back(std::move(*record));
  return records;
}

}  // namespace app::csv
