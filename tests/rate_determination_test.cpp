/*
 * Checks how a rate is settled: kept as the parameter gives it, or, for the source "Moneda",
 * looked up among the currency's rows by start date and converted from an annual to a monthly
 * percentage. The tests fill msp, cmp and the store first, then run the routine on a Call. Results
 * are read from the Call's loc and vars, and from the SQL and trace lines the store recorded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/fixture.hpp"

namespace pgdta::testing {
namespace {

std::vector<std::string> stop_messages;
// Returns to its caller, so code after a stop goes on running; the messages sit at namespace level
// because a plain function carries no state.
void record_stop(std::string_view message) { stop_messages.emplace_back(message); }

class RateDetermination : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    msp.F_INICIO = day(2024, 1, 10);
    cmp.MONEDAINT = "USD";
    call.p.loc.DEBUG = 1;
    stop_messages.clear();
  }
  // Copies the currency from cmp at the time of the call, so change MONEDAINT before building
  // rows.
  host::MNDC row(host::Date date, double value) {
    host::MNDC r;
    r.FECHA = date;
    r.VALOR = value;
    r.ORIGEN = cmp.MONEDAINT;
    return r;
  }
  Call call;
};

TEST_F(RateDetermination, Cases) {
  const host::Date start = day(2024, 1, 10);
  const host::Date other = day(2024, 1, 11);
  const struct {
    const char* what;
    const char* source;
    // Result when no lookup is made; after a lookup without a row for the start date it stands in
    // as an annual rate, so 12 becomes 0.948879.
    double base_rate;
    std::vector<std::pair<host::Date, double>> rows;
    const char* usa_adic;
    double adic;
    double rate;  // to six decimals
    // Three lines when a rate is converted, one when the lookup leaves zero or a negative rate,
    // which stays unconverted.
    std::size_t lines;
    bool looked_up;
  } cases[] = {
      {"parameter rate as it stands", "", 1.5, {{start, 12.0}}, "", 0, 1.5, 0, false},
      {"any other source", "Fijo", 1.5, {{start, 12.0}}, "", 0, 1.5, 0, false},
      {"source after a blank", " Moneda", 1.5, {{start, 12.0}}, "", 0, 1.5, 0, false},
      {"source with more characters", "Monedas", 1.5, {{start, 12.0}}, "", 0, 1.5, 0, false},
      {"annual 12 to monthly", "Moneda", 0, {{start, 12.0}}, "", 0, 0.948879, 3, true},
      {"source in lower case with blanks", "moneda  ", 0, {{start, 12.0}}, "", 0, 0.948879, 3, true},
      {"source in upper case", "MONEDA", 0, {{start, 12.0}}, "", 0, 0.948879, 3, true},
      {"additional rate compounded", "Moneda", 0, {{start, 12.0}}, "S", 2.0, 1.115605, 3, true},
      {"additional rate, lower case", "Moneda", 0, {{start, 12.0}}, "s", 2.0, 1.115605, 3, true},
      {"additional rate not asked for", "Moneda", 0, {{start, 12.0}}, "N", 2.0, 0.948879, 3, true},
      {"negative additional rate", "Moneda", 0, {{start, 12.0}}, "S", -2.0, 0.779069, 3, true},
      {"annual 24", "Moneda", 0, {{start, 24.0}}, "", 0, 1.808758, 3, true},
      {"first record on the start date", "Moneda", 0, {{other, 50.0}, {start, 12.0}, {start, 30.0}}, "", 0,
       0.948879, 3, true},
      {"none on the start date: parameter rate", "Moneda", 12.0, {{other, 50.0}}, "", 0, 0.948879, 3, true},
      {"none on the start date, parameter rate 0", "Moneda", 0.0, {}, "S", 2.0, 0.0, 1, true},
      {"negative value found", "Moneda", 12.0, {{start, -3.0}}, "S", 2.0, -3.0, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Call fresh;
    fresh.p.loc.DEBUG = 1;
    // The store outlives each case, and the counts below are per case.
    store.rru_lines.clear();
    store.sql.clear();
    store.mndc_rows.clear();
    for (const auto& [date, value] : c.rows) store.mndc_rows.push_back(row(date, value));
    cmp.TIPO_TASA = c.source;
    cmp.TASA = c.base_rate;
    cmp.USA_TASA_ADIC = c.usa_adic;
    cmp.TASA_ADIC = c.adic;
    fresh.p.rate_determination();
    // Half a unit of the sixth decimal, the precision of the table.
    EXPECT_NEAR(fresh.p.loc.TASA, c.rate, 5e-7);
    EXPECT_EQ(store.rru_lines.size(), c.lines);
    EXPECT_EQ(store.sql.size(), c.looked_up ? 1U : 0U);
  }
}

// 1.02 * 1.12 = 1.1424, so A is 14.24 percent; the twelfth root of 1.1424 is about 1.01115605, so
// b is 1.115605 percent.
TEST_F(RateDetermination, CompoundsTheAnnualRatesAndTakesTheTwelfthRoot) {
  cmp.TIPO_TASA = "Moneda";
  cmp.USA_TASA_ADIC = "S";
  cmp.TASA_ADIC = 2.0;
  store.mndc_rows = {row(msp.F_INICIO, 12.0)};
  call.p.rate_determination();
  EXPECT_DOUBLE_EQ(call.vars.TasaAdic, 0.02);
  EXPECT_NEAR(call.vars.EXP, 0.083333, 5e-7);
  EXPECT_NEAR(call.vars.A, 14.24, 1e-9);
  EXPECT_NEAR(call.vars.b, 1.115605, 5e-7);
  EXPECT_EQ(call.p.loc.TASA, call.vars.b);
}

TEST_F(RateDetermination, TraceLines) {
  cmp.TIPO_TASA = "Moneda";
  store.mndc_rows = {row(msp.F_INICIO, 12.0)};
  call.p.rate_determination();
  // The lines show the rate as found, as a fraction, and converted. The tail of 12.00000000000001
  // is floating-point residue, so reordering the arithmetic, even to an equivalent formula, can
  // change this text.
  EXPECT_EQ(trace(), (std::vector<std::string>{
                         " LOC:TASA 12  msp:f_inicio 10.01.2024",
                         " LOC:TASA 0.12",
                         " LOC:TASA 0.9488792934583046 EXP$ 0.08333333333333333 A$ 12.00000000000001"
                         " b$ 0.9488792934583046",
                     }));
}

// The quote is doubled, which keeps the semicolon and dashes inside the literal. No date appears
// in the request: the start date is matched while fetching.
TEST_F(RateDetermination, RequestAsksForEveryValueOfTheCurrencyAsOneLiteral) {
  cmp.TIPO_TASA = "Moneda";
  cmp.MONEDAINT = "U'S; --";
  call.p.rate_determination();
  ASSERT_EQ(store.sql.size(), 1U);
  EXPECT_EQ(store.sql[0], "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'U''S; --' ORDER BY MNDC.FECHA");
  EXPECT_EQ(call.p.loc.SQL.view(), store.sql[0]);
}

TEST_F(RateDetermination, LookupStopsAtTheFirstRecordOfTheStartDate) {
  cmp.TIPO_TASA = "Moneda";
  store.mndc_rows = {row(day(2024, 1, 9), 1.0), row(msp.F_INICIO, 12.0), row(day(2024, 1, 11), 2.0)};
  // Called directly, so the rate stays the annual 12 and is not converted.
  call.p.currency_lookup();
  EXPECT_EQ(call.p.loc.TASA, 12.0);
  // The result is left open at that record: the next fetch gives the one after it.
  EXPECT_EQ(host::this_thread().ACCESS_MNDC.next(), 0);
  EXPECT_EQ(host::this_thread().MNDC.VALOR, 2.0);
}

TEST_F(RateDetermination, RefusedRequestStopsWithTheErrorTexts) {
  host::set_stop_handler(record_stop);
  cmp.TIPO_TASA = "Moneda";
  // Gives the fallback something to convert once the refused lookup has found nothing.
  cmp.TASA = 12.0;
  store.refuse_sql = host::SqlRefusal{"no such table: MNDC", "SQLITE_ERROR"};
  call.p.rate_determination();
  EXPECT_EQ(stop_messages, std::vector<std::string>{"no such table: MNDC MNDC SQLITE_ERROR"});
  // The stop returned: the lookup went on, found nothing, and the parameter rate was converted.
  EXPECT_NEAR(call.p.loc.TASA, 0.948879, 5e-7);
}

TEST_F(RateDetermination, RefusedRequestEndsTheProgramByDefault) {
  // This style starts the test program anew for the child, which runs this test from its set-up;
  // the pattern then has to match the child's whole error output.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cmp.TIPO_TASA = "Moneda";
  store.refuse_sql = host::SqlRefusal{"no such table: MNDC", "SQLITE_ERROR"};
  EXPECT_EXIT(call.p.rate_determination(), ::testing::ExitedWithCode(1),
              "^no such table: MNDC MNDC SQLITE_ERROR\n$");
}

TEST_F(RateDetermination, CombinedRateOfMinusHundredOrLessIsNoRate) {
  cmp.TIPO_TASA = "Moneda";
  cmp.USA_TASA_ADIC = "S";
  cmp.TASA_ADIC = -200.0;
  store.mndc_rows = {row(msp.F_INICIO, 12.0)};
  call.p.rate_determination();
  // The factors are 1.12 and 1 - 2 = -1, and a negative product has no real twelfth root. Written
  // as a negation, the check also accepts NaN, which every ordered comparison rejects.
  EXPECT_FALSE(call.p.loc.TASA > 0);
}

}  // namespace
}  // namespace pgdta::testing
