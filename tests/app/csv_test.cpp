// The CSV reader and writer: records as RFC 4180 has them, where each record
// starts, what is refused, and values that come back unchanged.
#include "tables/csv.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tables/csv_separator.hpp"
#include "tables/date_format.hpp"
#include "tables/decimal_comma.hpp"
#include "tables/text_encoding.hpp"

namespace {

using app::csv::Field;
using app::csv::read;

// Renders a record for comparison, with brackets round the text of quoted fields, so that the row
// 3,,"" becomes 3, an empty string and []. Without the brackets a quoted empty field and a bare
// one would compare equal. An unquoted field that itself began and ended with brackets would look
// quoted, so the cases below hold none.
std::vector<std::string> texts(const app::csv::Record& r) {
  std::vector<std::string> out;
  for (const Field& f : r.fields) out.push_back(f.quoted ? "[" + f.text + "]" : f.text);
  return out;
}

TEST(Csv, RecordsFieldsAndTheLinesTheyStartOn) {
  const auto records = read(
      "\xEF\xBB\xBF"
      "ID,NAME,NOTE\r\n"
      "1,plain,\"with, comma\"\r\n"
      "\n"
      "2,\"two\nlines\",\"say \"\"hi\"\"\"\n"
      "3,,\"\"\n"
      "4, blank ,x");
  // Fatal on a mismatch, because the loop below indexes the expected values and lines by the
  // number of records read. The last row has no line end and still counts as a record.
  ASSERT_EQ(records.size(), 5u);
  const std::vector<std::vector<std::string>> expected{
      {"ID", "NAME", "NOTE"},
      {"1", "plain", "[with, comma]"},
      {"2", "[two\nlines]", "[say \"hi\"]"},
      {"3", "", "[]"},
      {"4", " blank ", "x"},
  };
  const std::vector<std::size_t> lines{1, 2, 4, 6, 7};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(texts(records[i]), expected[i]) << i;
    EXPECT_EQ(records[i].line, lines[i]) << i;
  }
  // Quotes are what separate a missing value from an empty string: the bare second field of row 3
  // is empty, the quoted third one is not, though both have no text.
  EXPECT_TRUE(records[3].fields[1].empty());
  EXPECT_FALSE(records[3].fields[2].empty());
}

TEST(Csv, MalformedTextIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    std::size_t line;
    const char* what;
  };
  const std::vector<Case> cases{
      {"A,B\n1,ab\"c\n", 2, "a quote inside field 2"},
      {"A,B\n1,\"ab\"c\n", 2, "text after the closing quote of field 2"},
      {"A,B\n1,2\n3,\"never\nclosed\n", 3, "never closed"},
  };
  for (const Case& c : cases) {
    try {
      read(c.text);
      ADD_FAILURE() << c.text << " was read";
    } catch (const app::csv::SyntaxError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
}

// A file is read a block at a time: wherever the blocks end (inside a quoted
// field, between the halves of a CRLF, inside the byte-order mark) the
// records, their lines and the refusals are those of the whole text.
TEST(Csv, RecordsReadInPiecesAreThoseOfTheWholeText) {
  // Both readable and malformed texts, since a refusal must not depend on the split either. No
  // expected records are listed: reading the whole text at once sets the standard, also for odd
  // runs of lone carriage returns.
  const std::vector<std::string> cases{
      "\xEF\xBB\xBF"
      "ID,NAME,NOTE\r\n1,plain,\"with, comma\"\r\n\n2,\"two\nlines\",\"say \"\"hi\"\"\"\n3,,\"\"\n4, blank ,x",
      "A;B\r\r\n\"x\r\ny\";\"\"\"\"\r\n",
      "a\rb\r\rc",
      "\n\n\"end\"",
      "A,B\n1,ab\"c\n",
      "A,B\n1,\"ab\"c\n",
      "A,B\n1,2\n3,\"never\nclosed\n",
  };
  // Takes out the records that are complete so far. An empty result from next() means that more
  // input is needed, not that the text is over, so this is called again after each feed and after
  // finish().
  const auto all = [](app::csv::Reader& r, std::vector<app::csv::Record>& out) {
    while (std::optional<app::csv::Record> record = r.next()) out.push_back(std::move(*record));
  };
  // Compares starting lines as well as texts, and through the brackets of texts() also whether
  // each field was quoted.
  const auto same = [](const std::vector<app::csv::Record>& a, const std::vector<app::csv::Record>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].line != b[i].line || texts(a[i]) != texts(b[i])) return false;
    }
    return true;
  };
  for (const std::string& text : cases) {
    const char separator = text.find(';') != std::string::npos ? ';' : ',';
    // Either this is set or the refusal below is: a text that is refused leaves it empty and
    // leaves its line and message in the string.
    std::optional<std::vector<app::csv::Record>> whole;
    std::string refusal;
    try {
      whole = read(text, separator);
    } catch (const app::csv::SyntaxError& e) {
      refusal = fmt::format("{}: {}", e.line(), e.what());
    }
    // Two pieces split at every place, and one byte at a time.
    for (std::size_t split = 0; split <= text.size() + 1; ++split) {
      app::csv::Reader reader(separator);
      std::vector<app::csv::Record> got;
      try {
        // Splits 0 and text.size() feed one empty piece. The one value beyond them stands for the
        // run byte by byte: a text of 7 bytes gets splits 0 to 7, then the single bytes as 8.
        if (split <= text.size()) {
          reader.feed(text.substr(0, split));
          all(reader, got);
          reader.feed(text.substr(split));
        } else {
          // The comma operator keeps both calls in the loop body, so records are taken out after
          // every byte and not only at the end.
          for (char c : text) reader.feed(std::string(1, c)), all(reader, got);
        }
        all(reader, got);
        // Only the end of the input settles what is still open: a last row without a line end
        // becomes a record, and a quote left open can be refused. Hence the second draining after
        // it, inside the same try.
        reader.finish();
        all(reader, got);
        // Must stay fatal and come before the comparison, which dereferences the whole reading.
        ASSERT_TRUE(whole) << text << " split at " << split << " was read; whole: " << refusal;
        EXPECT_TRUE(same(got, *whole)) << text << " split at " << split;
      } catch (const app::csv::SyntaxError& e) {
        // If the whole text was readable, the refusal is an empty string and cannot equal a line
        // and message, so an exception raised by the split alone fails here.
        EXPECT_EQ(fmt::format("{}: {}", e.line(), e.what()), refusal) << text << " split at " << split;
      }
    }
  }
}

TEST(Csv, FormulasAreKeptFromSpreadsheets) {
  struct Case {
    const char* value;
    bool formula;
  };
  // A leading =, +, -, @ or tab marks a formula unless the whole value is a number, so -12.5
  // passes and a lone - does not. Apostrophes before such a character count too: '=x written as it
  // stands would read back as =x, having lost an apostrophe of its own. In 'plain no such
  // character follows, so nothing is at risk.
  const std::vector<Case> cases{
      {"=1+1", true},  {"+1+1", true},      {"-2+3", true}, {"@SUM(A1)", true}, {"\tx", true}, {"'=x", true},
      {"''+x", true},  {"-12.5", false},    {"+3", false},  {"-1e-07", false},  {"a=b", false}, {"'plain", false},
      {"", false},     {"-", true},         {"-.5", false},
  };
  for (const Case& c : cases) EXPECT_EQ(app::csv::formula_like(c.value), c.formula) << c.value;
}

// Whatever is written reads back as the same value.
TEST(Csv, WrittenValuesReadBackUnchanged) {
  const std::vector<std::string> values{"plain", "", " padded ", "a,b", "say \"hi\"", "two\nlines", "=HYPERLINK(1)",
                                        "'=already", "''-x", "'plain", "-12.5", "-2+3", "\ttab", "@x", "1e+21"};
  std::string text;
  // One cell to a line, which puts the empty value to the test: written as nothing it would leave
  // an empty line, which the reader skips, and the count below would be one short.
  for (const std::string& v : values) text += app::csv::to_cell(v) + "\n";
  const auto records = read(text);
  ASSERT_EQ(records.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(records[i].fields.size(), 1u) << values[i];
    EXPECT_EQ(app::csv::from_cell(records[i].fields[0]), values[i]);
    // rfind with position 0 matches only at the very start. It looks at the raw cell, before
    // from_cell takes the guard off.
    EXPECT_EQ(records[i].fields[0].text.rfind('=', 0), std::string::npos) << "a formula stays a formula: " << values[i];
  }
  // A value that starts the file keeps a byte-order mark of its own.
  const auto first = read(app::csv::to_cell("\xEF\xBB\xBFx") + "\n");
  ASSERT_EQ(first.size(), 1u);
  // The reader drops a byte-order mark at the start of a file, so a value that begins with the
  // same three bytes would lose them if it were written bare in the first cell.
  EXPECT_EQ(app::csv::from_cell(first[0].fields[0]), "\xEF\xBB\xBFx");
  // A spreadsheet sees text, not a formula.
  EXPECT_EQ(app::csv::to_cell("=1+1"), "'=1+1");
  // A negative number gets no apostrophe, which would turn it into text in a spreadsheet.
  EXPECT_EQ(app::csv::to_cell("-12.5"), "-12.5");
}

// A cell added to a line is the cell to_cell gives, after what the line
// already holds, with either separator.
TEST(Csv, CellsAppendedAreTheCellsWritten) {
  const std::vector<std::string> values{"plain", "", " padded", "padded ", "a,b", "a;b", "say \"hi\"", "two\nlines",
                                        "cr\rx", "=1+1", "-12.5", "-2+3", "-", "\ttab", "tab\t", "@x", "'=x",
                                        "\xEF\xBB\xBFx", "L0000001"};
  for (char separator : {',', ';'}) {
    for (const std::string& v : values) {
      // The line is not empty beforehand, so a version that replaced it, or judged quoting by the
      // whole line, would show here.
      std::string line = "run,";
      app::csv::append_cell(line, v, separator);
      EXPECT_EQ(line, "run," + app::csv::to_cell(v, separator)) << v;
    }
  }
}

// Values written with another separator read back as themselves in records
// of as many fields, whichever other separators they hold.
TEST(Csv, OtherSeparatorsSplitAndQuoteAsTheCommaDoes) {
  const std::vector<std::string> values{"a,b", "a;b", "a\tb", "1.234,56", "", "say \"hi\"", "two\nlines", "=x"};
  for (char separator : {',', ';', '\t'}) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) line += separator;
      line += app::csv::to_cell(values[i], separator);
    }
    // The same line twice, once ended by CRLF and once by the end of the text: both must give all
    // eight fields, the empty one in the middle included.
    const auto records = read(line + "\r\n" + line, separator);
    ASSERT_EQ(records.size(), 2u) << line;
    for (const auto& record : records) {
      ASSERT_EQ(record.fields.size(), values.size()) << line;
      for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(app::csv::from_cell(record.fields[i]), values[i]);
    }
  }
  // Only the separator in use is quoted.
  EXPECT_EQ(app::csv::to_cell("1,5", ';'), "1,5");
  EXPECT_EQ(app::csv::to_cell("a;b", ';'), "\"a;b\"");
  EXPECT_EQ(app::csv::to_cell("a;b", ','), "a;b");
  EXPECT_EQ(texts(read("A;\"B;C\";D,E\n", ';').front()), (std::vector<std::string>{"A", "[B;C]", "D,E"}));
}

TEST(Csv, TheHeaderLineTellsTheSeparator) {
  // Stands for a table's column names: header_separator asks it whether a piece of the header is
  // one of them. The match is exact.
  const auto column = [](std::string_view field) {
    for (const char* name : {"ID", "TASA", "Notas"}) {
      if (field == name) return true;
    }
    return false;
  };
  struct Case {
    const char* text;
    char separator;
    std::size_t found;
    bool fallback;
  };
  // The found list holds the separators seen outside quotes in the first line that is not empty;
  // rows are not looked at. With one candidate it is taken even if a piece is no column, as with
  // "I,D";TASA. With two, the pieces decide: ID;TASA,x gives "TASA,x" under the semicolon and
  // "ID;TASA" under the comma, neither a column, so the comma is the fallback.
  const std::vector<Case> cases{
      {"ID,TASA\n1;5,2\n", ',', 1, false},
      {"ID;TASA\n1;2,5\n", ';', 1, false},
      {"ID\tTASA\n1\t2,5\n", '\t', 1, false},
      {"\xEF\xBB\xBF\r\n\nID;TASA\r\n", ';', 1, false},  // a byte-order mark and empty lines first
      {"ID\n1,5\n", ',', 0, false},                       // one column: a separator in a row is refused
      {"\"I,D\";TASA\n", ';', 1, false},                   // what quotes hold is no separator
      {"ID;TASA;\"No,tas\"\n", ';', 1, false},
      {"ID;TASA,x\n", ',', 2, true},  // neither splits it into column names: the header is refused
      {"ID,TASA;x\n", ',', 2, true},
  };
  for (const Case& c : cases) {
    const app::csv::SeparatorChoice choice = app::csv::header_separator(c.text, column);
    EXPECT_EQ(choice.separator, c.separator) << c.text;
    EXPECT_EQ(choice.found.size(), c.found) << c.text;
    EXPECT_EQ(choice.fallback, c.fallback) << c.text;
  }
  // Of two, the one that splits the header into column names.
  const auto notes = [&](std::string_view field) { return column(field) || field == "Notas; varias"; };
  // Both separators occur here. The comma gives three known columns, while the semicolon would
  // give "ID,TASA,Notas" and " varias".
  EXPECT_EQ(app::csv::header_separator("ID,TASA,Notas; varias\n", notes).separator, ',');
  const auto semicolon = [&](std::string_view field) { return column(field) || field == "Notas, varias"; };
  // The mirror case, needed because the comma is also the fallback and could win above without the
  // names being consulted.
  EXPECT_EQ(app::csv::header_separator("ID;TASA;Notas, varias\n", semicolon).separator, ';');
  EXPECT_FALSE(app::csv::header_separator("ID;TASA;Notas, varias\n", semicolon).fallback);
}

TEST(Csv, DecimalCommaNumbersAndWhatTheyRefuse) {
  struct Case {
    const char* text;
    std::optional<std::string> number;
  };
  // Dots are accepted only as marks between groups of three, and are dropped; the comma becomes
  // the point. So 1.000 is one thousand, while 1.5 is refused instead of being read as 1.5 or 15.
  // The first group has one to three digits and no leading zero, which rules out 1234.567 and
  // 0.500. Only the text is rewritten, not evaluated: 9e999 passes although no double holds it,
  // and 007 keeps its zeros.
  const std::vector<Case> cases{
      {"1.234,56", "1234.56"}, {"1234,56", "1234.56"},   {"-1.234.567,8", "-1234567.8"}, {"+12", "+12"},
      {"0,5", "0.5"},          {"1.000", "1000"},        {"999.999.999", "999999999"},   {" 12,5 ", "12.5"},
      {"1,5e-07", "1.5e-07"},  {"9e999", "9e999"},       {"-2,5E+3", "-2.5E+3"},         {"007", "007"},
      // A decimal point, or groups that are not of three, may mean another number.
      {"1.5", std::nullopt},   {"1.23", std::nullopt},   {"1.2345", std::nullopt},       {"1234.567", std::nullopt},
      {"0.500", std::nullopt}, {"01.000", std::nullopt}, {"1.234.56", std::nullopt},     {"1,234,5", std::nullopt},
      {"1,234.5", std::nullopt}, {"1.", std::nullopt},   {",5", std::nullopt},           {"1,", std::nullopt},
      {"", std::nullopt},      {"-", std::nullopt},      {"1e", std::nullopt},           {"1 234,5", std::nullopt},
      {"12a", std::nullopt},   {".5", std::nullopt},     {"1.234,", std::nullopt},       {"--1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(app::from_decimal_comma(c.text), c.number) << c.text;
  // No thousands marks are added on the way out.
  EXPECT_EQ(app::to_decimal_comma("1234.56"), "1234,56");
  EXPECT_EQ(app::to_decimal_comma("-1.5e-07"), "-1,5e-07");
  for (const char* number : {"0.1", "1234.5", "-7.25e-09", "12", "1e+21"}) {
    EXPECT_EQ(app::from_decimal_comma(app::to_decimal_comma(number)), number) << number;
  }
}

TEST(Csv, DatesInTheFormsOfSpreadsheets) {
  using app::DateFormat;
  struct Case {
    const char* text;
    DateFormat format;
    std::optional<std::string> iso;
  };
  // The format given decides and the text is not used to guess: 1/2/2024 is 1 February with the
  // day first, 01/02/2024 is 2 January with the month first, and 31/12/2024 is refused with the
  // month first though it would fit the other way. Days and months may have one digit and come out
  // padded to two.
  const std::vector<Case> cases{
      {"31/01/2024", DateFormat::day_month_year_slash, "2024-01-31"},
      {"1/2/2024", DateFormat::day_month_year_slash, "2024-02-01"},
      {"01/02/2024", DateFormat::month_day_year_slash, "2024-01-02"},
      {"12/31/2024", DateFormat::month_day_year_slash, "2024-12-31"},
      {"29-02-2024", DateFormat::day_month_year_dash, "2024-02-29"},
      {"31.12.1999", DateFormat::day_month_year_dot, "1999-12-31"},
      {" 31/01/2024 ", DateFormat::day_month_year_slash, "2024-01-31"},
      {"2024-01-31", DateFormat::iso, "2024-01-31"},
      {"31/02/2024", DateFormat::day_month_year_slash, std::nullopt},  // no such day
      {"29-02-2023", DateFormat::day_month_year_dash, std::nullopt},
      {"31/12/2024", DateFormat::month_day_year_slash, std::nullopt},  // no month 31
      {"31/01/24", DateFormat::day_month_year_slash, std::nullopt},    // which century?
      {"31.01.2024", DateFormat::day_month_year_slash, std::nullopt},  // another form
      {"2024-01-31", DateFormat::day_month_year_dash, std::nullopt},
      {"31/01/2024/1", DateFormat::day_month_year_slash, std::nullopt},
      {"031/01/2024", DateFormat::day_month_year_slash, std::nullopt},
      {"00/01/2024", DateFormat::day_month_year_slash, std::nullopt},
      {"01/01/0000", DateFormat::day_month_year_slash, std::nullopt},
      {"+1/01/2024", DateFormat::day_month_year_slash, std::nullopt},
      {"", DateFormat::day_month_year_slash, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(app::iso_date_from(c.text, c.format), c.iso) << c.text;
  EXPECT_EQ(app::iso_date_to("2024-02-01", DateFormat::day_month_year_slash), "01/02/2024");
  EXPECT_EQ(app::iso_date_to("2024-02-01", DateFormat::month_day_year_slash), "02/01/2024");
  EXPECT_EQ(app::iso_date_to("2024-02-01", DateFormat::day_month_year_dot), "01.02.2024");
  // A date that does not exist gives no text, instead of one that a spreadsheet might shift to
  // another day.
  EXPECT_EQ(app::iso_date_to("2024-02-30", DateFormat::day_month_year_dash), std::nullopt);
  for (const char* name : {"YYYY-MM-DD", "dd/mm/yyyy", "MM/DD/YYYY", "DD-MM-YYYY", "DD.MM.YYYY"}) {
    const std::optional<DateFormat> format = app::date_format_named(name);
    ASSERT_TRUE(format) << name;
    // With 11 and 5 either number could be the month, so a reader and writer that disagreed on the
    // order would give 2023-05-11, a valid but different date.
    EXPECT_EQ(app::iso_date_from(*app::iso_date_to("2023-11-05", *format), *format), "2023-11-05") << name;
  }
  EXPECT_EQ(app::date_format_named("DD/MM/YY"), std::nullopt);
}

TEST(Csv, EncodingsInAndOut) {
  using app::Encoding;
  // The literal is split because a hex escape takes in every hex digit that follows, and the
  // letter a is one. Byte 80 tells the two encodings apart: a control character in Latin-1, the
  // euro sign in windows-1252.
  EXPECT_EQ(app::decode("Pe\xF1" "a \x80", Encoding::latin1), "Pe\xC3\xB1" "a \xC2\x80");
  EXPECT_EQ(app::decode("Pe\xF1" "a \x80", Encoding::windows1252), "Pe\xC3\xB1" "a \xE2\x82\xAC");
  EXPECT_EQ(app::decode("Pe\xC3\xB1" "a", Encoding::utf8), "Pe\xC3\xB1" "a");
  EXPECT_EQ(app::encode("Pe\xC3\xB1" "a \xE2\x82\xAC", Encoding::windows1252), "Pe\xF1" "a \x80");
  // Encoding to UTF-8 passes bytes through unchecked, even a lone E9 that decode would refuse.
  EXPECT_EQ(app::encode("x\xE9", Encoding::utf8), "x\xE9");  // kept as stored
  struct Case {
    std::string bytes;
    Encoding encoding;
    std::size_t line;
    std::size_t offset;
  };
  const std::vector<Case> cases{
      {"A,B\nPe\xF1" "a,1\n", Encoding::utf8, 2, 6},    // Latin-1
      {"A\r\nB\r\n\xC3(", Encoding::utf8, 3, 6},          // a lead byte without its continuation
      {"A\n\xC0\x80", Encoding::utf8, 2, 2},              // overlong
      {"A\n\xED\xA0\x80", Encoding::utf8, 2, 2},          // a surrogate
      {"A\n\xF4\x90\x80\x80", Encoding::utf8, 2, 2},      // past U+10FFFF
      {"ok\xE2\x82", Encoding::utf8, 1, 2},               // cut short at the end
      {"A\nB\n\x81", Encoding::windows1252, 3, 4},        // no character in windows-1252
  };
  for (const Case& c : cases) {
    try {
      app::decode(c.bytes, c.encoding);
      ADD_FAILURE() << c.bytes << " was decoded";
    } catch (const app::EncodingError& e) {
      EXPECT_EQ(e.line(), c.line) << c.bytes;
      EXPECT_EQ(e.offset(), c.offset) << c.bytes;
    }
  }
  try {
    app::encode("A\n\xE2\x82\xAC", Encoding::latin1);
    ADD_FAILURE() << "the euro sign was written in latin1";
  } catch (const app::EncodingError& e) {
    // The line is that of the character which cannot be written, here after one line break.
    EXPECT_EQ(e.line(), 2u);
    EXPECT_NE(std::string(e.what()).find("cannot be written in latin1"), std::string::npos) << e.what();
  }
}

}  // namespace
