// pgdta schedule: the projection is what settling gives. Each case projects a
// loan, then settles and closes the projected periods one by one on the real
// database and finds the same due decision and booked amounts in each.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <regex>
#include <tuple>

#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;
using nlohmann::json;

std::int64_t cents(const json& v) { return std::llround(v.get<double>() * 100); }

struct LoanCase {
  const char* name;
  const char* records;  // over the fixture's TNM 'M' (30 days), CPR 'P1' and CMP 'FIX' (2 %)
  std::vector<std::string> args;  // more arguments of schedule
  std::int64_t start;             // cents
};

void PrintTo(const LoanCase& c, std::ostream* os) { *os << c.name; }

class Projection : public AppBase, public ::testing::WithParamInterface<std::tuple<Store, LoanCase>> {
 protected:
  [[nodiscard]] Store store() const override { return std::get<0>(GetParam()); }
  [[nodiscard]] const LoanCase& loan_case() const { return std::get<1>(GetParam()); }
  json schedule(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"schedule", "--db", db_, "--loan", "L", "--format", "json"};
    args.insert(args.end(), loan_case().args.begin(), loan_case().args.end());
    args.insert(args.end(), more.begin(), more.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, kDone) << o.err;
    return json::parse(o.out);
  }
  // The period ending on `end`, made when CPR has none yet.
  std::string period_ending(const std::string& end, const std::string& payroll) {
    Db db = open();
    const auto ids = db.rows("SELECT ID FROM CPR WHERE F_Fin = '" + end + "' AND TNM_ID = '" + payroll + "'");
    if (!ids.empty()) return ids.front();
    db.exec("INSERT INTO CPR VALUES ('" + end + "', '" + payroll + "', '" + end + "')");
    return end;
  }
};

TEST_P(Projection, IsWhatSettlingAndClosingGives) {
  sql(loan_case().records);
  const json rows = schedule();
  ASSERT_GT(rows.size(), 2u);
  const std::string payroll = open().rows("SELECT ID FROM TNM ORDER BY DIAS_PERIODO LIMIT 1").front();
  const std::string before = open().dump();

  // Row by row: the parts make the installment, the balance falls by the
  // capital, and the capital adds up to the balance it started from.
  std::int64_t balance = loan_case().start;
  std::int64_t capital = 0;
  for (const json& row : rows) {
    EXPECT_EQ(cents(row["interest"]) + cents(row["capital"]), cents(row["installment"])) << row;
    EXPECT_EQ(balance - cents(row["capital"]), cents(row["balance"])) << row;
    balance = cents(row["balance"]);
    capital += cents(row["capital"]);
  }
  EXPECT_EQ(balance, 0);
  EXPECT_EQ(capital, loan_case().start);
  EXPECT_EQ(open().dump(), before) << "the projection wrote to the database";

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const json& row = rows[i];
    const std::string period = period_ending(row["period_end"], payroll);
    const Outcome settled = settle(period, {"--format", "json"});
    ASSERT_EQ(settled.status, kDone) << settled.err;
    const json loan = json::parse(settled.out)["loans"][0];
    EXPECT_EQ(loan["due"], row["due"]) << period;
    EXPECT_EQ(cents(loan["interest"]), cents(row["interest"])) << period;
    EXPECT_EQ(cents(loan["capital"]), cents(row["capital"])) << period;
    EXPECT_EQ(cents(loan["balance"]) - cents(loan["capital"]), cents(row["balance"])) << period;
    ASSERT_EQ(run({"close", "--db", db_, "--period", period}).status, kDone);
    if (i == 1) {
      // Projected again from where the loan stands now: the same tail.
      const json again = schedule();
      ASSERT_EQ(again.size(), rows.size() - 2);
      for (std::size_t k = 0; k < again.size(); ++k) EXPECT_EQ(again[k], rows[k + 2]) << k;
    }
  }
  const Outcome standing = run({"loans", "--db", db_, "--loan", "L", "--format", "json"});
  ASSERT_EQ(standing.status, kDone) << standing.err;
  EXPECT_EQ(json::parse(standing.out)[0]["status"], "paid off");
  const Outcome nothing_left = run({"schedule", "--db", db_, "--loan", "L", "--format", "json"});
  EXPECT_EQ(nothing_left.out, "[]\n") << nothing_left.err;
}

const LoanCase kCases[] = {
    {"FixedRate", "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0);", {},
     100000},
    {"CurrencyIndexed",
     "INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', 'S', 1.5, 'USD');"
     "INSERT INTO MNDC VALUES ('2023-12-01', 30.0, 'USD'), ('2024-01-01', 12.0, 'USD'), ('2024-01-01', 14.0, 'USD');"
     "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'CUR', 2500, '2024-01-01', 360, 30, 0, 0, NULL, 0);",
     {},
     250000},
    {"StoredInstallment", "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 1000, '2024-01-01', 360, 30, 2.5, 0, NULL, 100);",
     {},
     100000},
    // 30-day interval on a 15-day payroll with the payment-date control on:
    // every other period is not due.
    {"FifteenDayPayrollThirtyDayInterval",
     "INSERT INTO TNM VALUES ('Q', 15); INSERT INTO CPR VALUES ('Q1', 'Q', '2024-01-15'), ('Q2', 'Q', '2024-01-31');"
     "DELETE FROM CPR WHERE ID = 'P1'; INSERT INTO SETTING VALUES ('Msp:CtlPag', '', 'S');"
     "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('L', 'E', 'FIX', 1200, '2024-01-01', 180, 30, 0, 0, NULL, 0, 'Q');",
     {"--payroll", "Q"},
     120000},
    {"TermNotAWholeNumberOfIntervals",
     "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 1000, '2024-01-01', 100, 30, 0, 0, NULL, 0);", {}, 100000},
};
INSTANTIATE_TEST_SUITE_P(Schedule, Projection,
                         ::testing::Combine(::testing::Values(Store::sqlite, Store::postgresql), ::testing::ValuesIn(kCases)),
                         [](const auto& param) {
                           return std::string(std::get<1>(param.param).name) +
                                  (std::get<0>(param.param) == Store::sqlite ? "_SQLite" : "_PostgreSQL");
                         });

TEST_P(App, ScheduleKnowsItsPeriods) {
  sql("INSERT INTO TNM VALUES ('Q', 15); INSERT INTO SETTING VALUES ('Msp:CtlPag', '', 'S');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 1200, '2024-01-01', 180, 30, 0, 0, NULL, 0);");
  // Not settled yet and two payroll types: the type must be named.
  const Outcome unsure = run({"schedule", "--db", db_, "--loan", "L"});
  EXPECT_EQ(unsure.status, kBadInput);
  EXPECT_NE(unsure.err.find("--payroll TYPE"), std::string::npos) << unsure.err;

  // The 15-day calendar: the 15th and the last day, February's 29th too.
  const Outcome q = run({"schedule", "--db", db_, "--loan", "L", "--payroll", "Q", "--format", "csv", "--until",
                         "2024-03-15"});
  ASSERT_EQ(q.status, kDone) << q.err;
  std::vector<std::string> ends;
  std::istringstream lines(q.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "period_end,due,installment,interest,capital,balance");
  while (std::getline(lines, line)) ends.push_back(line.substr(0, 10));
  EXPECT_EQ(ends, (std::vector<std::string>{"2024-01-15", "2024-01-31", "2024-02-15", "2024-02-29", "2024-03-15"}));

  // The loan's own type, once it has one: CPR first, then the last day of
  // each month; another type is refused.
  sql("UPDATE MSP SET TNM_ID = 'M'");
  const Outcome m = run({"schedule", "--db", db_, "--loan", "L", "--periods", "3"});
  ASSERT_EQ(m.status, kDone) << m.err;
  EXPECT_TRUE(std::regex_search(m.out, std::regex("\nP1 +2024-01-31 yes .*\n- +2024-02-29 .*\n- +2024-03-31 ")))
      << m.out;
  EXPECT_NE(m.out.find("Ends: 3 period(s), as asked"), std::string::npos) << m.out;
  const Outcome other = run({"schedule", "--db", db_, "--loan", "L", "--payroll", "Q"});
  EXPECT_EQ(other.status, kBadInput);
  EXPECT_NE(other.err.find("MSP 'L' has payroll type 'M' (TNM_ID)"), std::string::npos) << other.err;

  // A loan without a type of its own, once settled in a period of the 30-day
  // type, is projected on that type.
  ASSERT_EQ(settle("P1").status, kDone);
  sql("UPDATE MSP SET TNM_ID = NULL");
  const Outcome settled = run({"schedule", "--db", db_, "--loan", "L", "--periods", "3"});
  ASSERT_EQ(settled.status, kDone) << settled.err;
  EXPECT_EQ(settled.out, m.out);
}

TEST_P(App, ScheduleStartsBeforeTheRunsOfOpenPeriods) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  const Outcome before = run({"schedule", "--db", db_, "--loan", "L", "--format", "json"});
  ASSERT_EQ(before.status, kDone) << before.err;
  // The open run of P1 wrote the installment it computed into the loan; the
  // projection settles P1 again from the loan as it was.
  ASSERT_EQ(settle("P1").status, kDone);
  const Outcome after = run({"schedule", "--db", db_, "--loan", "L", "--format", "json"});
  ASSERT_EQ(after.status, kDone) << after.err;
  EXPECT_EQ(after.out, before.out);
}

TEST_P(App, PayoffIsTheBalanceAfterTheLastPeriodEndingByThen) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  const Outcome all = run({"schedule", "--db", db_, "--loan", "L", "--format", "json"});
  ASSERT_EQ(all.status, kDone) << all.err;
  const json rows = json::parse(all.out);
  struct Case {
    const char* date;
    std::int64_t amount;
  };
  // Before the first period ends, the day before the fourth ends, on its day.
  ASSERT_EQ(rows[3]["period_end"], "2024-04-30");
  const std::vector<Case> cases{{"2024-01-30", 100000},
                                {"2024-04-29", cents(rows[2]["balance"])},
                                {"2024-04-30", cents(rows[3]["balance"])}};
  for (const Case& c : cases) {
    const Outcome o = run({"schedule", "--db", db_, "--loan", "L", "--payoff", c.date, "--format", "json"});
    ASSERT_EQ(o.status, kDone) << o.err;
    EXPECT_EQ(cents(json::parse(o.out)["amount"]), c.amount) << c.date << o.out;
  }
}

TEST_P(App, ScheduleChartDrawsEveryPeriod) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  const std::string chart = (dir_ / "l.svg").string();
  const Outcome o = run({"schedule", "--db", db_, "--loan", "L", "--chart", chart});
  ASSERT_EQ(o.status, kDone) << o.err;
  const std::string svg = slurp(chart);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("class=\"capital\""), 12u);
  EXPECT_EQ(count("class=\"interest\""), 12u);
  std::smatch points;
  ASSERT_TRUE(std::regex_search(svg, points, std::regex("class=\"balance\"[^>]*points=\"([^\"]*)\"")));
  // From the balance it starts from, then after each period.
  EXPECT_EQ(std::count(points[1].first, points[1].second, ','), 13);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST_P(App, ScheduleRefusals) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0),"
      "('BAD', 'E', 'FIX', 1000, '2024-13-01', 360, 30, 0, 0, NULL, 0),"
      "('NEVER', 'E', 'FIX', 1000, '2024-01-01', 360, 30, 5, 0, NULL, 10);"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA, TNM_ID) VALUES "
      "('OWN', 'E', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0, 'M'), ('LOST', 'E', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0, 'W');"
      "INSERT INTO TNM VALUES ('ODD', 10.5);");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases{
      {{"--loan", "L404"}, kBadInput, "no loan 'L404'"},
      {{"--loan", "L", "--payroll", "W"}, kBadInput, "no payroll type 'W'"},
      {{"--loan", "L", "--until", "2024-02-30"}, kUsage, "not a date"},
      {{"--loan", "L", "--payoff", "2024-06-01", "--periods", "2"}, kUsage, "--payoff goes alone"},
      {{"--loan", "BAD", "--payroll", "M"}, kBadInput, "F_INICIO = '2024-13-01' is not a date"},
      {{"--loan", "L", "--payroll", "ODD"}, kBadInput, "DIAS_PERIODO = 10.5 is not a whole number"},
      {{"--loan", "OWN", "--payroll", "ODD"}, kBadInput, "MSP 'OWN' has payroll type 'M' (TNM_ID)"},
      {{"--loan", "LOST"}, kBadInput, "MSP 'LOST': TNM_ID = 'W' is not a payroll type in TNM"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"schedule", "--db", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, c.status) << c.message << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // An installment below the interest never pays the loan off: said, not
  // projected for ever.
  const Outcome never = run({"schedule", "--db", db_, "--loan", "NEVER", "--payroll", "M"});
  ASSERT_EQ(never.status, kDone) << never.err;
  EXPECT_NE(never.out.find("never paid off"), std::string::npos) << never.out;
}


// What schedule says: the rows as json, the payoff as json.
class Schedules : public App {
 protected:
  json rows(const std::string& loan, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"schedule", "--db", db_, "--loan", loan, "--format", "json"};
    args.insert(args.end(), more.begin(), more.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, kDone) << o.err;
    return o.status == kDone ? json::parse(o.out) : json::array();
  }
  json payoff(const std::string& loan, const std::string& day, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"schedule", "--db", db_, "--loan", loan, "--payoff", day, "--format", "json"};
    args.insert(args.end(), more.begin(), more.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, kDone) << o.err;
    return o.status == kDone ? json::parse(o.out) : json::object();
  }
  json settled(const std::string& period, std::vector<std::string> more = {}) {
    more.insert(more.end(), {"--format", "json"});
    const Outcome o = settle(period, more);
    EXPECT_EQ(o.status, kDone) << o.err;
    return o.status == kDone ? json::parse(o.out) : json::object();
  }
  void close(const std::string& period) {
    const Outcome o = run({"close", "--db", db_, "--period", period});
    ASSERT_EQ(o.status, kDone) << o.err;
  }
};

// The projected row is what settling the period gave for the loan.
void expect_settled_as(const json& row, const json& loan) {
  EXPECT_EQ(row["due"], loan["due"]) << row << loan;
  EXPECT_EQ(cents(row["interest"]), cents(loan["interest"])) << row << loan;
  EXPECT_EQ(cents(row["capital"]), cents(loan["capital"])) << row << loan;
  EXPECT_EQ(cents(row["balance"]), cents(loan["balance"]) - cents(loan["capital"])) << row << loan;
}

// Two payroll types with a period ending on the same day: closing the
// 15-day one leaves the monthly loan's period of that day to come.
TEST_P(Schedules, KeepTheLoansPeriodEndingTheDayAnotherPayrollClosed) {
  sql("INSERT INTO TNM VALUES ('Q', 15);"
      "INSERT INTO CPR VALUES ('Q1', 'Q', '2024-01-15'), ('Q2', 'Q', '2024-01-31'), ('P2', 'M', '2024-02-29');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('L', 'E1', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0, 'M'),"
      "('LQ', 'E2', 'FIX', 1000, '2024-01-01', 360, 15, 0, 0, NULL, 0, 'Q');");
  for (const char* period : {"Q1", "Q2"}) {
    settled(period, {"--loan", "LQ"});
    close(period);
  }
  const json projected = rows("L", {"--periods", "3", "--payroll", "M"});
  ASSERT_EQ(projected.size(), 3u);
  EXPECT_EQ(projected[0]["period_end"], "2024-01-31");
  EXPECT_EQ(projected[1]["period_end"], "2024-02-29");
  EXPECT_EQ(rows("L", {"--periods", "3"}), projected) << "the loan's own payroll type";
  EXPECT_EQ(cents(payoff("L", "2024-01-30")["amount"]), 100000);
  EXPECT_EQ(cents(payoff("L", "2024-01-31")["amount"]), cents(projected[0]["balance"]));
  EXPECT_EQ(cents(payoff("L", "2024-02-29")["amount"]), cents(projected[1]["balance"]));

  // And that is what settling does.
  expect_settled_as(projected[0], settled("P1", {"--loan", "L"})["loans"][0]);
  close("P1");
  expect_settled_as(projected[1], settled("P2", {"--loan", "L"})["loans"][0]);
}

// A run of type "C" computes the installment anew and writes it back; an
// ordinary settle keeps it, so the projection goes on from it.
TEST_P(Schedules, GoOnFromARecomputation) {
  sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29'), ('P3', 'M', '2024-03-31'), ('P4', 'M', '2024-04-30');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  settled("P1");
  close("P1");
  const json old_rate = rows("L", {"--periods", "2"});
  ASSERT_EQ(old_rate.size(), 2u);
  sql("UPDATE CMP SET TASA = 4.0 WHERE ID = 'FIX'");
  const json recomputed = settled("P2", {"--type", "C"})["loans"][0];
  ASSERT_NE(cents(recomputed["computed_installment"]), cents(old_rate[0]["installment"])) << recomputed;

  // P2 has only the C run: an ordinary settle of it is still to come, at the
  // installment the C run computed.
  const json after_c = rows("L", {"--periods", "2"});
  ASSERT_EQ(after_c.size(), 2u);
  EXPECT_EQ(after_c[0]["period_end"], "2024-02-29");
  EXPECT_EQ(cents(after_c[0]["installment"]), cents(recomputed["computed_installment"])) << after_c[0];
  EXPECT_EQ(cents(after_c[1]["installment"]), cents(recomputed["computed_installment"])) << after_c[1];

  // Once P3 is settled for the loan, P2 can no longer be: the projection
  // starts at P3, settled again as it was.
  const json p3 = settled("P3")["loans"][0];
  const json after_p3 = rows("L", {"--periods", "2"});
  ASSERT_EQ(after_p3.size(), 2u);
  EXPECT_EQ(after_p3[0]["period_end"], "2024-03-31");
  EXPECT_EQ(after_p3[1]["period_end"], "2024-04-30");
  expect_settled_as(after_p3[0], p3);
  EXPECT_EQ(cents(after_p3[0]["installment"]), cents(recomputed["computed_installment"])) << after_p3[0];
}

// A loan is not deducted in a period ending before its start: the projection
// begins with the first period ending on or after it, in CPR or in the
// calendar, and until then the loan is settled by its whole amount.
TEST_P(Schedules, StartWithTheLoan) {
  sql("INSERT INTO TNM VALUES ('Q', 15);"
      "INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29'), ('P3', 'M', '2024-03-31'), ('P4', 'M', '2024-04-30'),"
      "('P5', 'M', '2024-05-31'), ('P6', 'M', '2024-06-30'), ('P7', 'M', '2024-07-31');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('JUNE', 'E1', 'FIX', 900, '2024-06-15', 360, 30, 0, 0, NULL, 0, 'M'),"
      "('SEPT', 'E2', 'FIX', 900, '2024-09-10', 360, 30, 0, 0, NULL, 0, 'M'),"
      "('MARCH', 'E3', 'FIX', 900, '2024-03-15', 180, 15, 0, 0, NULL, 0, 'Q');");
  struct Case {
    const char* loan;
    const char* payroll;  // its own, named
    const char* day_before;
    const char* first;  // the first period's end
  };
  const Case cases[] = {{"JUNE", "M", "2024-06-15", "2024-06-30"},  // in CPR
                        {"SEPT", "M", "2024-09-09", "2024-09-30"},  // the calendar after CPR
                        {"MARCH", "Q", "2024-03-14", "2024-03-15"}};  // no CPR: a period ending on the start
  for (const Case& c : cases) {
    const json projected = rows(c.loan, {"--payroll", c.payroll});
    EXPECT_EQ(rows(c.loan), projected) << c.loan;
    ASSERT_FALSE(projected.empty()) << c.loan;
    EXPECT_EQ(projected[0]["period_end"], c.first) << c.loan;
    std::int64_t capital = 0;
    for (const json& row : projected) capital += cents(row["capital"]);
    EXPECT_EQ(capital, 90000) << c.loan;
    const json before = payoff(c.loan, c.day_before, {"--payroll", c.payroll});
    EXPECT_EQ(cents(before["amount"]), 90000) << c.loan << before;
    EXPECT_EQ(before["after_period_end"], nullptr) << c.loan << before;
    EXPECT_EQ(cents(payoff(c.loan, c.first, {"--payroll", c.payroll})["amount"]), cents(projected[0]["balance"]))
        << c.loan;
  }
  const Outcome said = run({"schedule", "--db", db_, "--loan", "JUNE", "--payoff", "2024-06-14", "--payroll", "M"});
  ASSERT_EQ(said.status, kDone) << said.err;
  EXPECT_EQ(said.out, "Loan JUNE is settled on 2024-06-14 by 900.00: it starts on 2024-06-15, and nothing of it is "
                      "deducted before\n");
  expect_settled_as(rows("JUNE", {"--payroll", "M"})[0], settled("P6", {"--loan", "JUNE"})["loans"][0]);
}

// --payoff on a past day: the balance the closed runs left then; a loan paid
// off says by which period.
TEST_P(Schedules, PayoffAsTheBalanceStood) {
  sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29'), ('P3', 'M', '2024-03-31');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA) VALUES ('L', 'E1', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0),"
      "('S', 'E2', 'FIX', 100, '2024-01-01', 360, 30, 2, 0, NULL, 60);");
  std::map<std::string, std::vector<std::int64_t>> capital;  // booked, period by period
  for (const char* period : {"P1", "P2", "P3"}) {
    const json run = settled(period);
    for (const json& loan : run["loans"]) {
      capital[loan["loan"].get<std::string>()].push_back(cents(loan["capital"]));
    }
    close(period);
  }
  const std::vector<std::int64_t>& l = capital["L"];
  const std::vector<std::int64_t>& s = capital["S"];
  ASSERT_EQ(l.size(), 3u);
  ASSERT_EQ(s.size(), 3u);
  ASSERT_EQ(s[0] + s[1], 10000) << "S is paid off by P2";
  ASSERT_EQ(s[2], 0);
  struct Case {
    const char* loan;
    const char* day;
    std::int64_t amount;
    json after;  // after_period_end
  };
  const Case cases[] = {
      {"L", "2023-12-31", 100000, nullptr},
      {"L", "2024-01-30", 100000, nullptr},
      {"L", "2024-01-31", 100000 - l[0], "2024-01-31"},
      {"L", "2024-02-28", 100000 - l[0], "2024-01-31"},
      {"L", "2024-03-31", 100000 - l[0] - l[1] - l[2], "2024-03-31"},
      {"S", "2024-01-31", 10000 - s[0], "2024-01-31"},
      {"S", "2024-02-29", 0, "2024-02-29"},
      {"S", "2030-01-01", 0, "2024-02-29"},
  };
  for (const Case& c : cases) {
    const json quote = payoff(c.loan, c.day);
    EXPECT_EQ(cents(quote["amount"]), c.amount) << c.loan << " " << c.day << quote;
    EXPECT_EQ(quote["after_period_end"], c.after) << c.loan << " " << c.day << quote;
    EXPECT_EQ(quote["paid_off_on"], std::string(c.loan) == "S" ? json("2024-02-29") : json(nullptr)) << quote;
  }
  const Outcome csv = run({"schedule", "--db", db_, "--loan", "S", "--payoff", "2024-01-31", "--format", "csv"});
  ASSERT_EQ(csv.status, kDone) << csv.err;
  char amount[32];
  std::snprintf(amount, sizeof amount, "%lld.%02lld", static_cast<long long>(s[1] / 100),
                static_cast<long long>(s[1] % 100));
  // On P1's last day its interest is in its deduction; none of P2's has run.
  EXPECT_EQ(csv.out, std::string("loan,payoff_date,amount,after_period_end,paid_off_on,interest,total,"
                                 "interest_balance,interest_rate,interest_days,interest_period_days,"
                                 "interest_period_end\nS,2024-01-31,") +
                         amount + ",2024-01-31,2024-02-29,0.00," + amount + "," + amount + ",2,0,29,2024-02-29\n");
  const Outcome table = run({"schedule", "--db", db_, "--loan", "S", "--payoff", "2024-06-30"});
  ASSERT_EQ(table.status, kDone) << table.err;
  EXPECT_EQ(table.out, "Loan S is settled on 2024-06-30 by 0.00: its balance after the period ending 2024-02-29\n"
                       "It was paid off by the period ending 2024-02-29.\n");
  const Outcome schedule = run({"schedule", "--db", db_, "--loan", "S"});
  ASSERT_EQ(schedule.status, kDone) << schedule.err;
  EXPECT_NE(schedule.out.find("Ends: the loan was paid off by the period ending 2024-02-29\n"), std::string::npos)
      << schedule.out;
}

// --payoff adds the interest of the period running on the day, for its days
// up to the day, at the rate the module charges in it: figures worked out by
// hand. One period's interest is charged at the end of each period that
// deducts, so on a period's last day its interest is in the deduction and
// that of the next has not begun; a period in which the loan is not due
// charges none, and the next that is charges for both.
TEST_P(Schedules, PayoffAddsTheInterestOfThePeriodRunning) {
  sql("INSERT INTO TNM VALUES ('Q', 15); INSERT INTO CPR VALUES ('Q1', 'Q', '2024-01-15'), ('Q2', 'Q', '2024-01-31');"
      "INSERT INTO SETTING VALUES ('Msp:CtlPag', '', 'S');"
      "INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', 'N', 0, 'USD');"
      "INSERT INTO MNDC VALUES ('2024-01-01', 12.0, 'USD');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('L', 'E1', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0, 'M'),"
      "('U', 'E2', 'CUR', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0, 'M'),"
      "('H', 'E3', 'FIX', 1200, '2024-01-01', 180, 30, 0, 0, NULL, 0, 'Q'),"
      "('LATE', 'E4', 'FIX', 1000, '2024-01-20', 360, 30, 0, 0, NULL, 0, 'M');");
  struct Case {
    const char* loan;
    const char* day;
    std::int64_t amount;  // cents
    std::int64_t interest;
    int elapsed;
    int days;
    const char* period_end;
  };
  // L: 2 % a month, 12 annuity installments of 94.56, the first 20.00 + 74.56.
  // U: 12 % a year from MNDC, monthly (1.12^(1/12) - 1) = 0.9488793 %.
  // H: 2 % each 30 days on a 15-day payroll: not due on 15 January, due on
  // the 31st (24.00 + 190.23 of 6 installments of 214.23), not due on 15
  // February, due on the 29th.
  const Case cases[] = {
      {"L", "2024-01-01", 100000, 65, 1, 31, "2024-01-31"},    // 1000 x 2 % x 1/31 = 0.645
      {"L", "2024-01-16", 100000, 1032, 16, 31, "2024-01-31"},  // 20 x 16/31 = 10.3226
      {"L", "2024-01-31", 92544, 0, 0, 29, "2024-02-29"},       // 20.00 in the deduction
      {"L", "2024-02-15", 92544, 957, 15, 29, "2024-02-29"},    // 925.44 x 2 % x 15/29 = 9.5735
      {"U", "2024-01-16", 100000, 490, 16, 31, "2024-01-31"},   // 1000 x 0.9488793 % x 16/31 = 4.8975
      {"H", "2024-01-10", 120000, 774, 10, 31, "2024-01-31"},   // 1200 x 2 % x 10/31 = 7.7419
      {"H", "2024-01-20", 120000, 1548, 20, 31, "2024-01-31"},  // 24 x 20/31 = 15.4839
      {"H", "2024-02-20", 100977, 1393, 20, 29, "2024-02-29"},  // 1009.77 x 2 % x 20/29 = 13.9279
      {"LATE", "2024-01-25", 100000, 387, 6, 31, "2024-01-31"},  // from its start: 20 x 6/31 = 3.8710
  };
  const auto check = [&](const Case& c, const json& quote) {
    const std::string what = std::string(c.loan) + " " + c.day + " " + quote.dump();
    EXPECT_EQ(cents(quote["amount"]), c.amount) << what;
    EXPECT_EQ(cents(quote["interest"]), c.interest) << what;
    EXPECT_EQ(cents(quote["total"]), c.amount + c.interest) << what;
    EXPECT_EQ(cents(quote["interest_balance"]), c.amount) << what;
    EXPECT_EQ(quote["interest_days"], c.elapsed) << what;
    EXPECT_EQ(quote["interest_period_days"], c.days) << what;
    EXPECT_EQ(quote["interest_period_end"], c.period_end) << what;
  };
  for (const Case& c : cases) check(c, payoff(c.loan, c.day));

  const Outcome table = run({"schedule", "--db", db_, "--loan", "U", "--payoff", "2024-01-16"});
  ASSERT_EQ(table.status, kDone) << table.err;
  EXPECT_EQ(table.out, "Loan U is settled on 2024-01-16 by 1004.90: nothing of it was deducted by then, 1000.00, "
                       "and interest 4.90\n"
                       "Interest 4.90 = 1000.00 × 0.948879 % × 16/31 days of the period ending 2024-01-31, as "
                       "projected\n");

  // Once P1 is settled and closed its run's result gives the same figures
  // for a day in it; the next period is still projected.
  settled("P1", {"--loan", "L"});
  close("P1");
  for (const Case& c : cases) {
    if (std::string(c.loan) == "L") check(c, payoff("L", c.day));
  }
  EXPECT_EQ(payoff("L", "2024-01-16")["after_period_end"], nullptr);

  // Before the start, and once paid off, no interest runs.
  for (const auto& [loan, day] : {std::pair{"LATE", "2024-01-19"}, std::pair{"L", "2099-01-01"}}) {
    const json quote = payoff(loan, day);
    EXPECT_EQ(cents(quote["interest"]), 0) << loan << quote;
    EXPECT_EQ(quote["interest_period_end"], nullptr) << loan << quote;
    EXPECT_EQ(cents(quote["total"]), cents(quote["amount"])) << loan << quote;
  }
}

PGDTA_ON_BOTH_STORES(Schedules);

}  // namespace
