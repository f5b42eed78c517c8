/*
 * Pins down the basic host routines: day numbers and dates, conversion between text and numbers,
 * and the two kinds of text field with their blank-padded comparison. The tests share no state and
 * call the routines directly with literal values. Much of what they fix is edge behaviour:
 * unreadable numbers become 0, long text is cut without an error, and trailing blanks do not count
 * in comparisons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/records.hpp"
#include "host/routines.hpp"
#include "host/runtime.hpp"
#include "host/text.hpp"

namespace {

TEST(Calendar, DayNumbersCountFromTheFirstOfJanuaryOfYearOne) {
  EXPECT_EQ(host::day_number(1, 1, 1), 1);
  EXPECT_EQ(host::day_number(1, 12, 31), 365);
  EXPECT_EQ(host::day_number(2024, 2, 15) - host::day_number(2024, 1, 15), 31);
  EXPECT_EQ(host::day_number(2024, 3, 1) - host::day_number(2024, 2, 28), 2);  // leap year
  EXPECT_EQ(host::day_number(1900, 3, 1) - host::day_number(1900, 2, 28), 1);  // not one
  EXPECT_EQ(host::day_number(2000, 3, 1) - host::day_number(2000, 2, 28), 2);  // one again

  // Days 59 and 60 are 28 February and 1 March of year 1, which has no leap day; the others
  // include a leap day and the last four-digit year.
  const std::int64_t days[] = {1, 59, 60, 730'000, host::day_number(2024, 2, 29), host::day_number(9999, 12, 31)};
  for (const std::int64_t n : days) {
    const host::CivilDate c = host::civil_date(n);
    EXPECT_EQ(host::day_number(c.year, c.month, c.day), n);
  }
  const std::int64_t leap_day = host::day_number(2024, 2, 29);
  EXPECT_EQ(host::month_of(leap_day), 2);
  EXPECT_EQ(host::day_of_month(leap_day), 29);
}

TEST(Calendar, DatesAreWrittenWithLeadingZeros) {
  EXPECT_EQ(host::format_date(host::day_number(2024, 1, 5)), "05.01.2024");
  EXPECT_EQ(host::format_date(host::day_number(12, 11, 30)), "30.11.0012");
  // A date left at 0 is formatted like any other, not as blank text.
  EXPECT_EQ(host::format_date(0), "31.12.0000");  // no date: the day before day 1
}

TEST(Calendar, ValidDates) {
  EXPECT_TRUE(host::valid_date(2024, 2, 29));
  EXPECT_FALSE(host::valid_date(2023, 2, 29));
  EXPECT_FALSE(host::valid_date(2023, 13, 1));
  EXPECT_FALSE(host::valid_date(2023, 4, 31));
  EXPECT_FALSE(host::valid_date(2023, 4, 0));
}

// The whole text must be a plain decimal number, with blanks allowed around it. "12abc" gives 0,
// not 12, so a caller cannot tell unreadable text from a real zero.
TEST(Numbers, TextToNumber) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1", 1.0},     {"257", 257.0},  {"-12.5", -12.5}, {"+3", 3.0},    {" 2 ", 2.0}, {".25", 0.25},
      {"3.", 3.0},    {"No", 0.0},     {"", 0.0},        {"1e3", 0.0},   {"1,5", 0.0}, {"inf", 0.0},
      {"nan", 0.0},   {"0x10", 0.0},   {"1.2.3", 0.0},   {"-", 0.0},     {".", 0.0},   {"12abc", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(host::to_number(c.text), c.value) << '"' << c.text << '"';

  // Beyond the range of a real: a huge number is infinite, a tiny one 0.
  const std::string huge = "9" + std::string(400, '0');
  // About 1e-401, far below the smallest double, while the 9 with 400 zeros lies far above the
  // largest, near 1.8e308.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const struct {
    std::string text;
    double value;
  } out_of_range[] = {
      {huge, HUGE_VAL}, {"-" + huge, -HUGE_VAL}, {huge + ".5", HUGE_VAL}, {tiny, 0.0}, {"-" + tiny, -0.0},
      {"000" + tiny.substr(1), 0.0},
  };
  for (const auto& c : out_of_range) EXPECT_EQ(host::to_number(c.text), c.value) << '"' << c.text << '"';
}

// Sixteen digits are needed for 1/3 to read back as the same double; whole numbers get no decimal
// point.
TEST(Numbers, RealsAreWrittenShortestThatReadsBack) {
  EXPECT_EQ(host::format_real(12.0), "12");
  EXPECT_EQ(host::format_real(0.12), "0.12");
  EXPECT_EQ(host::format_real(-2.5), "-2.5");
  EXPECT_EQ(host::format_real(0.0), "0");
  EXPECT_EQ(host::format_real(1.0 / 3.0), "0.3333333333333333");
}

// The terminator takes one of the five bytes. A shorter value must also hide what the longer one
// left behind.
TEST(Texts, TerminatedTextIsCutToOneLessThanItsField) {
  host::Text<5> code("ABCDEFG");
  EXPECT_EQ(code.view(), "ABCD");
  code = "AB";
  EXPECT_EQ(code.view(), "AB");
  code = "";
  EXPECT_TRUE(code.empty());
}

// No terminator here: all five characters hold text, and a shorter value, even an empty one,
// overwrites the rest with blanks.
TEST(Texts, FixedTextIsFilledOrCut) {
  host::FixedText<5> f;
  EXPECT_EQ(f.view(), "     ");
  f = "AB";
  EXPECT_EQ(f.view(), "AB   ");
  f = "ABCDEFG";
  EXPECT_EQ(f.view(), "ABCDE");
  f = "";
  EXPECT_EQ(f.view(), "     ");
  host::FixedText<1> letter;
  letter = "C";
  EXPECT_EQ(letter.view(), "C");
  letter = "";
  EXPECT_EQ(letter.view(), " ");
  host::FixedText<20> wide;
  wide = "ABC";
  EXPECT_EQ(wide.view(), "ABC" + std::string(17, ' '));
}

// Padding makes "" equal to blanks, so a tab, which sorts below a blank, is less than the empty
// text. Leading blanks still count.
TEST(Texts, ComparisonsFillTheShorterTextWithBlanks) {
  EXPECT_EQ(host::compare_padded("AB", "AB  "), 0);
  EXPECT_GT(host::compare_padded("A", ""), 0);
  EXPECT_EQ(host::compare_padded("   ", ""), 0);
  EXPECT_LT(host::compare_padded("\t", ""), 0);  // below the blank
  EXPECT_TRUE(host::is("moneda  ", "MONEDA"));
  EXPECT_FALSE(host::is(" moneda", "MONEDA"));
}

}  // namespace
