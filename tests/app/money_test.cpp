/*
 * Checks how amounts in doubles become booked decimal money. Rounding is tested first on plain
 * doubles, against fixed cases and against a slow digit-string version of the rule. The same rule
 * is then followed into Money, which holds whole minor units with their number of decimals, and on
 * to its text, its arithmetic and the limits at which it throws. Last come the number of
 * installments in a loan's term and the residue that rounding can leave over them.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "ledger/postings.hpp"
#include "store/money.hpp"

namespace store {
namespace {

// Results are compared with exact equality, so book() must return the very double that the
// expected literal denotes, not one close to it.
TEST(Money, BooksHalfAwayFromZeroOnTheDecimalValue) {
  const struct {
    double amount;
    int decimals;
    double booked;
  } cases[] = {
      {1.005, 2, 1.01},  // the real is a little below 1.005; its decimal text is not
      {2.675, 2, 2.68},        {-1.005, 2, -1.01},    {0.005, 2, 0.01},  {0.0049999, 2, 0.0},
      {94.55959662295143, 2, 94.56}, {74.55959662295143, 2, 74.56}, {999.995, 2, 1000.0},
      {13.465, 2, 13.47},      {0.5, 0, 1.0},         {-0.5, 0, -1.0},   {2.4999, 0, 2.0},
      {123.0, 0, 123.0},       {1e-20, 2, 0.0},       {0.00049, 3, 0.0}, {0.0005, 3, 0.001},
      {1234567890123.45, 2, 1234567890123.45},        {12.345678, 4, 12.3457},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book(c.amount, c.decimals), c.booked) << c.amount << " to " << c.decimals;
  }
  // A NaN comes back as a NaN here, whereas Money::book throws on it because no count of units can
  // stand for it.
  EXPECT_TRUE(std::isnan(book(std::nan(""), 2)));
}

// The rule spelt out on the decimal text, digit by digit in strings, as
// book() once did it: book() must agree with it on every amount.
namespace {
// For 2.675 to 2 decimals the text is 2.675e+00, the digits 2675 and keep 3. The first digit
// dropped is a 5, so 267 becomes 268, and 268e-2 is read back as 2.68.
double booked_by_the_text(double amount, int decimals) {
  // The text of an infinity or a NaN has no exponent for std::stol to read, so these return early.
  // A zero keeps its sign.
  if (!std::isfinite(amount) || amount == 0.0) return amount;
  char text[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 1.005 is a true tie here. Taking the magnitude makes rounding up mean away from zero on both
  // sides.
  const auto written = std::to_chars(text, text + sizeof text, std::fabs(amount), std::chars_format::scientific);
  const std::string s(text, written.ptr);
  const std::size_t e = s.find('e');
  std::string digits;
  for (const char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // Counts the leading digits that survive: 12.345678 to 4 decimals has exponent 1, so 6 of its 8
  // digits stay. It is 0 when the first digit is the one that decides, as in 0.0005 to 3, and
  // negative for amounts too small to round up.
  const long keep = std::stol(s.substr(e + 1)) + 1 + decimals;
  if (keep >= static_cast<long>(digits.size())) return amount;
  // With nothing kept, a lone 0 gives the round-up a digit to raise: 0.0005 to 3 decimals goes
  // from 0 to 1, read as 1e-3.
  std::string kept = keep > 0 ? digits.substr(0, static_cast<std::size_t>(keep)) : "0";
  if (keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5') {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    // The carry ran through every kept digit: 9.9995 to 3 decimals keeps 9999, which turns to 0000
    // and then 10000, or 10.0.
    if (i == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[i - 1];
    }
  }
  const double result = std::stod(kept + "e-" + std::to_string(decimals));
  return std::signbit(amount) ? -result : result;
}
}  // namespace

// The seed is fixed so that a failure can be repeated. Odd rounds draw thousandths from 0 to 1000,
// some shifted by half a thousandth to make ties at 3 decimals, and some moved down by 0.9995,
// which also yields negatives.
TEST(Money, BooksEveryAmountAsTheRuleOnItsDecimalText) {
  std::mt19937_64 random(20240215);
  std::uniform_real_distribution<double> magnitude(-12.0, 13.0);
  std::uniform_int_distribution<int> cents(0, 1000000);
  for (int i = 0; i < 200000; ++i) {
    // Amounts of every size, and amounts near ties and runs of nines.
    const double amount = i % 2 == 0 ? std::pow(10.0, magnitude(random)) * (i % 4 == 0 ? -1.0 : 1.0)
                                     : cents(random) / 1000.0 + (i % 3 == 0 ? 0.0005 : 0.0) - (i % 5 == 0 ? 0.9995 : 0);
    for (int decimals = 0; decimals <= store::kMaxDecimals; ++decimals) {
      const double expected = booked_by_the_text(amount, decimals);
      const double got = book(amount, decimals);
      // Equality takes -0.0 and 0.0 as the same, so the sign needs its own check: -0.004 to 2
      // decimals is a negative zero.
      ASSERT_EQ(std::signbit(got), std::signbit(expected)) << amount << " to " << decimals;
      ASSERT_EQ(got, expected) << std::hexfloat << amount << " to " << decimals;
    }
  }
  // Picked for carries that add a digit, ties below the first kept digit, and the ends of the
  // double range, where 1e300 has no digit to drop.
  for (const double amount : {9.9995, 99.995, 0.99995, 999999.5, 0.0005, 5e-5, 9.5, -9.5, -0.004, 1e300, 5e-324}) {
    for (int decimals = 0; decimals <= store::kMaxDecimals; ++decimals) {
      EXPECT_EQ(book(amount, decimals), booked_by_the_text(amount, decimals)) << amount << " to " << decimals;
    }
  }
}

// Booked as whole minor units: the same rule, ties away from zero on either
// side, up to the largest amounts accepted at the most decimals.
TEST(Money, BooksToWholeMinorUnits) {
  const struct {
    double amount;
    int decimals;
    std::int64_t minor;
  } cases[] = {
      {1.005, 2, 101},       {-1.005, 2, -101},     {2.675, 2, 268},      {-2.675, 2, -268},
      {0.5, 0, 1},           {-0.5, 0, -1},         {1.5, 0, 2},          {-2.5, 0, -3},
      {0.0049999, 2, 0},     {-0.0049999, 2, 0},    {0.0005, 3, 1},       {-0.0005, 3, -1},
      {999.995, 2, 100000},  {12.345678, 4, 123457}, {12.34565, 4, 123457}, {0.0, 2, 0},
      {999999999.99995, 4, 10000000000000},         {9999999999999.5, 0, 10000000000000},
      {-9999999999999.5, 0, -10000000000000},       {9999999999999.99, 2, 999999999999999},
      {9999999999999.0, 4, 99999999999990000},      {-9999999999999.0, 4, -99999999999990000},
  };
  for (const auto& c : cases) {
    const Money m = Money::book(c.amount, c.decimals);
    EXPECT_EQ(m.minor_units(), c.minor) << c.amount << " to " << c.decimals;
    EXPECT_EQ(m.decimals(), c.decimals);
    // A small negative such as -0.0049999 has 0 units and no sign left, which still equals the
    // negative zero of the plain book().
    EXPECT_EQ(m.real(), book(c.amount, c.decimals)) << c.amount << " to " << c.decimals;
  }
}

TEST(Money, MinorUnitsAndTheirText) {
  EXPECT_EQ(Money::booked(94.56, 2).minor_units(), 9456);
  EXPECT_EQ(Money::booked(0.29, 2).minor_units(), 29);  // 0.29 * 100 is 28.999999999999996
  EXPECT_EQ(Money::of_minor_units(9456, 2).real(), 94.56);
  const struct {
    long long minor;
    int decimals;
    const char* text;
  } cases[] = {{123450, 2, "1234.50"}, {5, 2, "0.05"}, {-5, 2, "-0.05"}, {-3, 0, "-3"}, {0, 2, "0.00"}, {7, 3, "0.007"},
               {std::numeric_limits<std::int64_t>::min(), 2, "-92233720368547758.08"}};
  // The lowest 64-bit value is among the cases because its magnitude does not fit the signed type,
  // so it cannot simply be negated before printing.
  for (const auto& c : cases) {
    EXPECT_EQ(Money::of_minor_units(c.minor, c.decimals).text(), c.text);
    std::string line = "1,";
    Money::of_minor_units(c.minor, c.decimals).append_text(line);
    EXPECT_EQ(line, std::string("1,") + c.text) << "appended after what the line holds";
  }
}

TEST(Money, AddsAndComparesOnlyAmountsOfTheSameDecimals) {
  const Money cents = Money::of_minor_units(150, 2);
  EXPECT_EQ((cents + Money::of_minor_units(-200, 2)).minor_units(), -50);
  EXPECT_EQ((cents - Money::of_minor_units(50, 2)).text(), "1.00");
  EXPECT_LT(Money::zero(2), cents);
  // 1.500 is the same sum as 1.50, yet even comparing the two throws rather than converting.
  const Money mills = Money::of_minor_units(1500, 3);
  EXPECT_THROW(cents + mills, std::logic_error);
  EXPECT_THROW(cents - mills, std::logic_error);
  EXPECT_THROW((void)(cents == mills), std::logic_error);
  EXPECT_THROW((void)(cents < mills), std::logic_error);
  Money sum = cents;
  EXPECT_THROW(sum += mills, std::logic_error);
  // A refused addition must leave the left side as it was.
  EXPECT_EQ(sum, cents);
}

TEST(Money, RefusesWhatNoMinorUnitsHold) {
  for (const int decimals : {-1, kMaxDecimals + 1}) {
    EXPECT_THROW(Money::of_minor_units(1, decimals), std::logic_error) << decimals;
    EXPECT_THROW(Money::book(1.0, decimals), std::logic_error) << decimals;
  }
  EXPECT_THROW(Money::book(std::nan(""), 2), std::out_of_range);
  EXPECT_THROW(Money::booked(std::numeric_limits<double>::infinity(), 2), std::out_of_range);
  // The 64-bit limit is about 9.22 * 10^18 units, so -9e14 at 4 decimals, 9 * 10^18 units below
  // zero, still fits.
  EXPECT_THROW(Money::booked(1e15, 4), std::out_of_range);  // 10^19 units
  EXPECT_EQ(Money::booked(-9e14, 4).minor_units(), -9000000000000000000);
  const Money most = Money::of_minor_units(std::numeric_limits<std::int64_t>::max(), 0);
  EXPECT_THROW(most + Money::of_minor_units(1, 0), std::overflow_error);
  // The lowest value is -max - 1, so -2 - max passes it by exactly one.
  EXPECT_THROW(Money::of_minor_units(-2, 0) - most, std::overflow_error);
}

// The installments of a term, rounded up, in whole numbers even at the ends
// of the 32-bit range; and what rounding can leave of them.
TEST(Money, InstallmentsOfATermAndTheResidueTheyCanLeave) {
  const struct {
    std::int32_t plazo, deducted, interval;
    std::int64_t installments;
  } terms[] = {{360, 0, 30, 12}, {100, 0, 30, 4}, {90, 0, 30, 3}, {91, 0, 30, 4}, {360, 180, 30, 6},
               {360, 360, 30, 1}, {360, 400, 30, 1}, {2147483647, 0, 1, 2147483647},
               {2147483647, -2147483647 - 1, 2147483647, 3}};
  // The days left are divided by the interval and rounded up, with at least one installment: 100 /
  // 30 gives 4, and 360 - 400 gives 1. In the last row the difference is 4294967295, beyond 32
  // bits, and gives 3.
  for (const auto& t : terms) {
    host::MSP loan;
    loan.Plazo = t.plazo;
    loan.PLAZO_DEDUC = t.deducted;
    loan.Amortizacion = t.interval;
    EXPECT_EQ(app::installments_in_term(loan), t.installments) << t.plazo << " " << t.deducted << " " << t.interval;
  }
  // One unit per installment at no interest; grown at the rate, floored:
  // 1.005^360 - 1 over 0.005 is 1004.515...
  EXPECT_EQ(app::rounding_residue_limit(12, 0.0), 12);
  // A negative or NaN rate counts as no interest, leaving one unit per installment.
  EXPECT_EQ(app::rounding_residue_limit(12, -1.0), 12);
  EXPECT_EQ(app::rounding_residue_limit(12, std::nan("")), 12);
  EXPECT_EQ(app::rounding_residue_limit(360, 0.5), 1004);
  EXPECT_EQ(app::rounding_residue_limit(1, 3.0), 1);
  EXPECT_EQ(app::rounding_residue_limit(2, 10.0), 2);  // 1 + 1.1, floored
  // Doubling this many times exceeds any double, and the limit must still come out as a positive
  // whole number.
  EXPECT_GT(app::rounding_residue_limit(2147483647, 100.0), 0);
}

}  // namespace
}  // namespace store
