#include <gtest/gtest.h>

#include <cmath>

#include "ledger/postings.hpp"
#include "store/money.hpp"

namespace store {
namespace {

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
  EXPECT_TRUE(std::isnan(book(std::nan(""), 2)));
}

TEST(Money, MinorUnitsAndTheirText) {
  EXPECT_EQ(minor_units(94.56, 2), 9456);
  EXPECT_EQ(minor_units(0.29, 2), 29);  // 0.29 * 100 is 28.999999999999996
  EXPECT_EQ(from_minor_units(9456, 2), 94.56);
  const struct {
    long long minor;
    int decimals;
    const char* text;
  } cases[] = {{123450, 2, "1234.50"}, {5, 2, "0.05"}, {-5, 2, "-0.05"}, {-3, 0, "-3"}, {0, 2, "0.00"}, {7, 3, "0.007"}};
  for (const auto& c : cases) EXPECT_EQ(format_minor_units(c.minor, c.decimals), c.text);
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
  EXPECT_EQ(app::rounding_residue_limit(12, -1.0), 12);
  EXPECT_EQ(app::rounding_residue_limit(12, std::nan("")), 12);
  EXPECT_EQ(app::rounding_residue_limit(360, 0.5), 1004);
  EXPECT_EQ(app::rounding_residue_limit(1, 3.0), 1);
  EXPECT_EQ(app::rounding_residue_limit(2, 10.0), 2);  // 1 + 1.1, floored
  EXPECT_GT(app::rounding_residue_limit(2147483647, 100.0), 0);
}

}  // namespace
}  // namespace store
