// The ledger over a loan's whole life: booked to the cent, balances by role,
// nothing after payoff, periods in order.
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

// "1234.56" for 123456 cents.
std::string fmt_total(long long cents) {
  const std::string digits = std::to_string(cents);
  return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

class Ledger : public App {
 protected:
  // Monthly periods M01..Mnn on the 30-day payroll, ending on the last day of
  // each month from January 2024.
  void add_months(int count) {
    static const char* const kEnds[] = {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30",
                                        "2024-05-31", "2024-06-30", "2024-07-31", "2024-08-31",
                                        "2024-09-30", "2024-10-31", "2024-11-30", "2024-12-31"};
    for (int i = 0; i < count; ++i) {
      sql("INSERT INTO CPR VALUES ('" + month(i) + "', 'M', '" + kEnds[i] + "');");
    }
  }
  static std::string month(int i) { return (i < 9 ? "M0" : "M") + std::to_string(i + 1); }

  // Settles and closes every month in turn.
  void settle_and_close(int count) {
    for (int i = 0; i < count; ++i) {
      const Outcome s = settle(month(i));
      ASSERT_EQ(s.status, kDone) << month(i) << ": " << s.err;
      const Outcome c = run({"close", "--db", db_, "--period", month(i)});
      ASSERT_EQ(c.status, kDone) << month(i) << ": " << c.err;
    }
  }
};

// Every kind of loan, settled and closed month by month: the booked capital
// adds up to the amount to the cent, each interest is one period's interest
// on the balance before, and once paid off nothing more is posted.
TEST_P(Ledger, BookedCapitalAddsUpToTheAmountAndNothingFollowsPayoff) {
  add_months(9);
  sql("INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', 'N', 0, 'USD');"
      "INSERT INTO CMP VALUES ('EQ', 'K3', 'K3', 2.0, 'Fija', '', 0, '');"
      "INSERT INTO MNDC VALUES ('2024-01-01', 12.0, 'USD');"
      // fixed rate, computed: 1000 at 2 % in 3 installments
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('FIXED', 'E1', 'FIX', 1000.0, '2024-01-01', 90, 30, 0, 0, NULL, 0);"
      // rate of the currency table: 12 % a year as a monthly rate, 6 installments
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('INDEXED', 'E2', 'CUR', 1000.0, '2024-01-01', 180, 30, 0, 0, NULL, 0);"
      // stored installment 60 on 100 at 2.5
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('STORED', 'E3', 'FIX', 100.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 60.0);"
      // 45 days in 30-day installments: 1.5 installments
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('FRACTION', 'E4', 'FIX', 1000.0, '2024-01-01', 45, 30, 0, 0, NULL, 0);"
      // interest and capital under one code
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('EQUAL', 'E5', 'EQ', 1000.0, '2024-01-01', 90, 30, 0, 0, NULL, 0);");
  settle_and_close(9);

  Db db = open();
  for (const char* loan : {"FIXED", "INDEXED", "STORED", "FRACTION", "EQUAL"}) {
    SCOPED_TRACE(loan);
    const std::string where = std::string("N_PRESTAMO = '") + loan + "'";
    EXPECT_EQ(db.rows("SELECT printf('%.2f', sum(BOOKED)) FROM TAB_N WHERE ROLE = 'K' AND " + where),
              db.rows("SELECT printf('%.2f', MONTO) FROM MSP WHERE " + where));
    // Booked to the cent; the interest the module posted rounds to its own.
    EXPECT_EQ(db.rows("SELECT count(*) FROM TAB_N WHERE " + where +
                      " AND (BOOKED <> round(BOOKED, 2) OR (ROLE = 'I' AND abs(BOOKED - VALOR) > 0.0051))"),
              std::vector<std::string>{"0"});
    // Interest of each run: the rate on the balance before it.
    EXPECT_EQ(db.rows("SELECT count(*) FROM RESULT R JOIN TAB_N T ON T.RUN_ID = R.RUN_ID AND T.N_PRESTAMO = "
                      "R.N_PRESTAMO AND T.ROLE = 'I' WHERE R." +
                      where + " AND abs(T.VALOR - R.BALANCE * R.TASA / 100) > 1e-9"),
              std::vector<std::string>{"0"});
    // Once the balance is 0 the loan is paid off and nothing is posted.
    const auto paid_off = db.rows("SELECT min(RUN_ID) FROM RESULT WHERE BALANCE = 0 AND " + where);
    ASSERT_NE(paid_off.front(), "NULL");
    EXPECT_EQ(db.rows("SELECT count(*) FROM TAB_N WHERE RUN_ID >= " + paid_off.front() + " AND " + where),
              std::vector<std::string>{"0"});
  }
  // The stored installment of 60 on 100 at 2.5 takes 57.50 of capital, then
  // only the 42.50 left.
  EXPECT_EQ(db.rows("SELECT group_concat(printf('%.2f', BOOKED), ' ') FROM (SELECT BOOKED FROM TAB_N "
                    "WHERE N_PRESTAMO = 'STORED' AND ROLE = 'K' ORDER BY RUN_ID) AS T"),
            std::vector<std::string>{"57.50 42.50"});
  // Equal codes give the balances that distinct codes give.
  EXPECT_EQ(db.rows("SELECT group_concat(BALANCE, ' ') FROM (SELECT BALANCE FROM RESULT WHERE N_PRESTAMO = 'EQUAL' "
                    "ORDER BY RUN_ID) AS T"),
            db.rows("SELECT group_concat(BALANCE, ' ') FROM (SELECT BALANCE FROM RESULT WHERE N_PRESTAMO = 'FIXED' "
                    "ORDER BY RUN_ID) AS T"));
  const Outcome last = settle("M09", {"--format", "json"});
  EXPECT_EQ(last.status, kBadInput) << "M09 is closed";
}

TEST_P(Ledger, EqualCodesCountOnlyTheCapitalInTheBalance) {
  add_months(2);
  sql("INSERT INTO CMP VALUES ('EQ', 'K3', 'K3', 2.0, 'Fija', '', 0, '');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'EQ', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  settle_and_close(1);
  ASSERT_EQ(settle(month(1)).status, kDone);
  // 1000 less the capital part 74.56 of the installment 94.56; the interest
  // part of 20, posted under the same code, is not capital.
  EXPECT_EQ(open().rows("SELECT BALANCE FROM RESULT WHERE RUN_ID = 2"), std::vector<std::string>{"925.44"});
}

TEST_P(Ledger, CurrencyWithoutCents) {
  add_months(5);
  sql("INSERT INTO SETTING VALUES ('pgdta:Decimals', '', '0');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 90, 30, 0, 0, NULL, 0);");
  settle_and_close(4);
  Db db = open();
  EXPECT_EQ(db.rows("SELECT group_concat(ROLE || printf('%.1f', BOOKED), ' ') FROM (SELECT * FROM TAB_N ORDER BY RUN_ID, SEQ) AS T"),
            std::vector<std::string>{"I20.0 K327.0 I13.0 K334.0 I7.0 K339.0"});
  sql("UPDATE MSP SET MONTO = 1000.5");
  const Outcome o = settle(month(4));
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.err.find("MSP 'L1': MONTO = 1000.5 has more decimals than the 0"), std::string::npos) << o.err;
}

TEST_P(Ledger, RateTooSmallPostsNothingAndTheNextPeriodSettles) {
  add_months(2);
  sql("UPDATE CMP SET TASA = 1e-15;"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  settle_and_close(2);
  Db db = open();
  EXPECT_EQ(db.count("TAB_N"), 0);
  EXPECT_EQ(db.rows("SELECT CUOTA FROM MSP"), std::vector<std::string>{"0.0"});
}

// Totals are the sums of the lines they total, and interest and capital
// shown add up to the deduction shown.
TEST_P(Ledger, ReportsShowBookedAmountsThatAddUp) {
  std::string loans;
  for (int i = 0; i < 40; ++i) {
    loans += "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L" + std::to_string(100 + i) + "', 'E1', 'FIX', " +
             std::to_string(1000 + 37 * i) + ".13, '2024-01-01', " + std::to_string(90 + 30 * (i % 11)) +
             ", 30, 0, 0, NULL, 0);";
  }
  sql(loans + "UPDATE CMP SET TASA = 1.37;");
  const Outcome o = settle("P1", {"--format", "csv"});
  ASSERT_EQ(o.status, kDone) << o.err;
  std::istringstream lines(o.out);
  std::string line;
  std::getline(lines, line);
  ASSERT_EQ(line,
            "run,period,employee,loan,due,deduction,interest,capital,balance,computed_installment,rate,paid,status,"
            "arrears,short");
  long long interest = 0;
  long long capital = 0;
  int rows = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::stringstream cell(line);
    for (std::string c; std::getline(cell, c, ',');) cells.push_back(c);
    ASSERT_GE(cells.size(), 9u) << line;
    const auto cents = [](const std::string& text) { return std::llround(std::stod(text) * 100); };
    EXPECT_EQ(cents(cells[6]) + cents(cells[7]), cents(cells[5])) << line;
    EXPECT_EQ(cells[6].substr(cells[6].find('.')).size(), 3u) << line;
    interest += cents(cells[6]);
    capital += cents(cells[7]);
    ++rows;
  }
  EXPECT_EQ(rows, 40);
  Db db = open();
  EXPECT_EQ(std::llround(db.real("SELECT sum(INTERES) FROM RESULT") * 100), interest);
  EXPECT_EQ(std::llround(db.real("SELECT sum(BOOKED) FROM TAB_N WHERE ROLE = 'K'") * 100), capital);

  const Outcome table = settle("P1");
  ASSERT_EQ(table.status, kDone) << table.err;
  const std::string total = fmt_total(interest + capital) + " " + fmt_total(interest) + " " + fmt_total(capital);
  std::string shown = table.out.substr(table.out.find("\nTOTAL"));
  std::istringstream words(shown);
  std::vector<std::string> w;
  for (std::string x; words >> x && w.size() < 7;) w.push_back(x);
  ASSERT_EQ(w.size(), 7u) << shown;
  EXPECT_EQ(w[4] + " " + w[5] + " " + w[6], total) << shown;
}

TEST_P(Ledger, PeriodsAreSettledAndClosedInOrder) {
  add_months(4);
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0),"
      "('L2', 'E2', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  ASSERT_EQ(settle("M03", {"--loan", "L1"}).status, kDone);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> refused{
      // April while March is not closed
      {{"settle", "--db", db_, "--period", "M04", "--no-progress"},
       "period 'M03', which ends earlier (2024-03-31), has run 1 not closed yet"},
      // February for L1, which March's open run settled on the balance from before February
      {{"settle", "--db", db_, "--period", "M02", "--loan", "L1", "--no-progress"},
       "period 'M03', which ends later (2024-03-31), has run 1 not closed yet, and it settled loan 'L1'"},
  };
  for (const Case& c : refused) {
    const std::string before = open().dump();
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, kBadInput) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(open().dump(), before);
  }
  // February settled for a loan March's run does not hold: March cannot be
  // closed before it.
  ASSERT_EQ(settle("M02", {"--loan", "L2"}).status, kDone);
  Outcome o = run({"close", "--db", db_, "--period", "M03"});
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.err.find("period 'M02', which ends earlier (2024-02-29), has run 2 not closed yet"), std::string::npos)
      << o.err;
  ASSERT_EQ(run({"close", "--db", db_, "--period", "M02"}).status, kDone);
  ASSERT_EQ(run({"close", "--db", db_, "--period", "M03"}).status, kDone);
  // Once March is closed, February is not settled again after it.
  o = settle("M01");
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.err.find("period 'M03', which ends later (2024-03-31), has closed run 1"), std::string::npos) << o.err;
  EXPECT_EQ(open().rows("SELECT F_ULT_DSCTO FROM MSP ORDER BY N_PRESTAMO"),
            (std::vector<std::string>{"2024-03-31", "2024-02-29"}));
}

TEST_P(Ledger, RunOfTypeCNeitherBlocksNorCloses) {
  add_months(3);
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  ASSERT_EQ(settle("M01", {"--type", "C"}).status, kDone);
  const std::string before = open().dump();
  const Outcome o = run({"close", "--db", db_, "--period", "M01"});
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.err.find("is of type 'C'"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("nothing to close"), std::string::npos) << o.err;
  EXPECT_EQ(open().dump(), before);
  // The period is then settled and closed normally.
  ASSERT_EQ(settle("M01").status, kDone);
  ASSERT_EQ(run({"close", "--db", db_, "--period", "M01"}).status, kDone);
  // An unclosed run of type C does not hold back a later period.
  ASSERT_EQ(settle("M02", {"--type", "C"}).status, kDone);
  EXPECT_EQ(settle("M03").status, kDone);
}

TEST_P(Ledger, TextsCompareWithoutTrailingBlanks) {
  sql("INSERT INTO CMP VALUES ('CUR ', 'PK01 ', 'PI01 ', 5.0, 'Moneda', 'N', 0, 'EUR');"
      "INSERT INTO MNDC VALUES ('2024-01-01', 24.0, 'EUR ');"
      "INSERT INTO SETTING VALUES ('Msp:DebugPgdta ', ' ', '1');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1 ', 'E1 ', 'CUR', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  const Outcome o = settle("P1", {"--loan", "L1", "--employee", "E1  "});
  ASSERT_EQ(o.status, kDone) << o.err;
  Db db = open();
  // 24 % a year from the currency table, as a monthly rate.
  EXPECT_EQ(db.rows("SELECT printf('%.6f', TASA) FROM MSP"), std::vector<std::string>{"1.808758"});
  EXPECT_EQ(db.rows("SELECT group_concat(CODIGO, ' ') FROM TAB_N"), std::vector<std::string>{"PI01 PK01"});
  EXPECT_GT(db.count("RRU"), 0);
}

TEST_P(Ledger, TiesOfACurrencyDateComeInTheOrderEntered) {
  sql("INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', 'N', 0, 'USD');"
      "INSERT INTO MNDC VALUES ('2024-01-01', 24.0, 'USD'), ('2024-01-01', 12.0, 'USD');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'CUR', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  ASSERT_EQ(settle("P1").status, kDone);
  EXPECT_EQ(open().rows("SELECT printf('%.6f', TASA) FROM MSP"), std::vector<std::string>{"1.808758"});
}

TEST_P(Ledger, DryRunWritesNothing) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  const std::string before = open().dump();
  const Outcome o = settle("P1", {"--dry-run"});
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_NE(o.out.find("Dry run: nothing of it was written"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("94.56"), std::string::npos) << o.out;
  EXPECT_EQ(open().dump(), before);
}

TEST_P(Ledger, FailedWriteOfTheReportIsAFailure) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  const std::string command = std::string("'") + PGDTA_PROGRAM + "' settle --db '" + db_ +
                              "' --period P1 --no-progress >/dev/full 2>'" + (dir_ / "err").string() + "'";
  const int raw = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, kFailure);
  std::ifstream err(dir_ / "err");
  const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("cannot write the report"), std::string::npos) << message;
  EXPECT_EQ(open().count("RUN"), 0) << "nothing of the run is kept";
}

TEST_P(Ledger, TraceSaysHowToTurnItOn) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  ASSERT_EQ(settle("P1").status, kDone);
  Outcome o = run({"trace", "--db", db_});
  EXPECT_EQ(o.status, kDone);
  EXPECT_NE(o.out.find("--set Msp:DebugPgdta=1"), std::string::npos) << o.out;
  o = run({"trace", "--db", db_, "--loan", "L404"});
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.err.find("no loan 'L404'"), std::string::npos) << o.err;
}

PGDTA_ON_BOTH_STORES(Ledger);

}  // namespace
}  // namespace pgdta_test
