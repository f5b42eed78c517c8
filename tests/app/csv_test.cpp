// The CSV reader and writer: records as RFC 4180 has them, where each record
// starts, what is refused, and values that come back unchanged.
#include "tables/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::csv::Field;
using app::csv::read;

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

TEST(Csv, FormulasAreKeptFromSpreadsheets) {
  struct Case {
    const char* value;
    bool formula;
  };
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
  for (const std::string& v : values) text += app::csv::to_cell(v) + "\n";
  const auto records = read(text);
  ASSERT_EQ(records.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(records[i].fields.size(), 1u) << values[i];
    EXPECT_EQ(app::csv::from_cell(records[i].fields[0]), values[i]);
    EXPECT_EQ(records[i].fields[0].text.rfind('=', 0), std::string::npos) << "a formula stays a formula: " << values[i];
  }
  // A value that starts the file keeps a byte-order mark of its own.
  const auto first = read(app::csv::to_cell("\xEF\xBB\xBFx") + "\n");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(app::csv::from_cell(first[0].fields[0]), "\xEF\xBB\xBFx");
  // A spreadsheet sees text, not a formula.
  EXPECT_EQ(app::csv::to_cell("=1+1"), "'=1+1");
  EXPECT_EQ(app::csv::to_cell("-12.5"), "-12.5");
}

}  // namespace
