// The pgdta program end to end: the module's results through the database,
// the commands, their statuses and messages.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

// The worked examples, each on a loan of its own in one run.
TEST_P(App, WorkedExamplesThroughTheDatabase) {
  // MNDC holds values that would give another rate if the wrong row were taken: the day before the
  // loan's start (30.0), the day after (40.0) and another currency on the same day (18.0, EUR). L2
  // must use the 12.0 for USD on 2024-01-01.
  sql("INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', 'N', 0, 'USD');"
      "INSERT INTO MNDC VALUES ('2023-12-31', 30.0, 'USD'), ('2024-01-01', 12.0, 'USD'),"
      "  ('2024-01-01', 18.0, 'EUR'), ('2024-01-02', 40.0, 'USD');"
      // stored installment 100.0 at 2.5 on a balance of 1000.0
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0);"
      // currency rate 12.0 on the loan's start date
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L2', 'E2', 'CUR', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);"
      // computed: 1000 at 2.0, term 360, interval 30
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L3', 'E3', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  const Outcome o = settle("P1", {"--format", "json"});
  ASSERT_EQ(o.status, kDone) << o.err;

  Db db = open();
  // Interest is 2.5% of the 1000.0 balance, 25.0, and capital is what is left of the stored
  // installment: 100.0 - 25.0 = 75.0.
  EXPECT_EQ(db.rows("SELECT N_PRESTAMO, SEQ, CODIGO, VALOR, AUX_CODIGO, AUX_VALOR FROM TAB_N "
                    "WHERE N_PRESTAMO = 'L1' ORDER BY SEQ"),
            (std::vector<std::string>{"L1|1|I1|25.0||0.0", "L1|2|K1|75.0||0.0"}));
  // A loan that comes with its own installment and rate keeps both after the write-back.
  EXPECT_EQ(db.rows("SELECT CUOTA, TASA FROM MSP WHERE N_PRESTAMO = 'L1'"), std::vector<std::string>{"100.0|2.5"});

  // The currency value is a yearly percentage turned into a compound monthly one: (1.12^(1/12) -
  // 1) * 100 = 0.948879. The loan row and the run's RESULT row must both show it.
  EXPECT_6(db.real("SELECT TASA FROM MSP WHERE N_PRESTAMO = 'L2'"), 0.948879);
  EXPECT_6(db.real("SELECT TASA FROM RESULT WHERE N_PRESTAMO = 'L2'"), 0.948879);

  // Term 360 over interval 30 gives 12 installments, so the level installment at 2% is 1000 * 0.02
  // / (1 - 1.02^-12) = 94.559597. The first one splits into 20.0 of interest, 2% of 1000, and
  // 74.559597 of capital. The database keeps these unrounded, unlike the report checked below.
  EXPECT_6(db.real("SELECT CUOTA FROM MSP WHERE N_PRESTAMO = 'L3'"), 94.559597);
  EXPECT_6(db.real("SELECT VALOR FROM TAB_N WHERE N_PRESTAMO = 'L3' AND CODIGO = 'I1'"), 20.0);
  EXPECT_6(db.real("SELECT VALOR FROM TAB_N WHERE N_PRESTAMO = 'L3' AND CODIGO = 'K1'"), 74.559597);

  // NUMERO stays NULL in this run, which is given no type; the type c run in the next test fills
  // it with the count of paid installments.
  EXPECT_EQ(db.rows("SELECT N_PRESTAMO, REWRITTEN, NUMERO, DUE FROM RESULT ORDER BY N_PRESTAMO"),
            (std::vector<std::string>{"L1|1|NULL|1", "L2|1|NULL|1", "L3|1|NULL|1"}));
  // Entries are numbered across the run in the order they were appended.
  EXPECT_EQ(db.rows("SELECT group_concat(N_PRESTAMO || ':' || SEQ, ' ') FROM (SELECT * FROM TAB_N ORDER BY SEQ) AS T"),
            std::vector<std::string>{"L1:1 L1:2 L2:3 L2:4 L3:5 L3:6"});
  // Reports show what the ledger booked: to the cent.
  EXPECT_NE(o.out.find("\"deduction\": 94.56,"), std::string::npos) << o.out;
}

// A type c run recomputes the installment over what remains of the term. 95 days at interval 30
// make 3 whole installments paid, so 12 - 3 = 9 are left and 1000 * 0.02 / (1 - 1.02^-9) =
// 122.515437. The stored 50.0 is replaced by it, where a run without a type keeps a stored
// installment.
TEST_P(App, RunOfTypeCCountsPaidInstallmentsAndPostsNothing) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L3', 'E3', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 50.0);");
  // 95 days after the loan's start
  const Outcome o = settle("P1", {"--type", "c", "--date", "2024-04-05", "--format", "csv"});
  ASSERT_EQ(o.status, kDone) << o.err;
  Db db = open();
  EXPECT_EQ(db.count("TAB_N"), 0);
  // The run keeps the type letter as it was given, in lower case, and the date from the command
  // line instead of the period's own.
  EXPECT_EQ(db.rows("SELECT RUN_TYPE, F_ID FROM RUN"), std::vector<std::string>{"c|2024-04-05"});
  EXPECT_EQ(db.rows("SELECT NUMERO, REWRITTEN FROM RESULT"), std::vector<std::string>{"3|1"});
  EXPECT_6(db.real("SELECT CUOTA FROM MSP"), 122.515437);
  // The report line closes with the installment count, the word for a computed installment and two
  // zero amounts, in keeping with the empty TAB_N.
  EXPECT_NE(o.out.find(",3,computed,0.00,0.00\n"), std::string::npos) << o.out;
}

// 30-day interval on a 15-day payroll with the control on, last deducted on
// 15 January 2024.
TEST_P(App, PaymentDateControl) {
  // The last deduction is on 15 January. Q1's date, 31 January, comes 16 days later, short of the
  // 30-day interval; Q2's date, 15 February, comes 31 days later and reaches it.
  sql("INSERT INTO TNM VALUES ('Q', 15);"
      "INSERT INTO CPR VALUES ('Q1', 'Q', '2024-01-31'), ('Q2', 'Q', '2024-02-15');"
      "INSERT INTO SETTING VALUES ('Msp:CtlPag', '', 'S');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('L1', 'E1', 'FIX', 1000.0, '2023-12-01', 360, 30, 2.5, 0, '2024-01-15', 100.0, 'Q');");
  const Outcome first = settle("Q1", {"--format", "json"});
  ASSERT_EQ(first.status, kDone) << first.err;
  EXPECT_NE(first.out.find("\"due\": false"), std::string::npos) << first.out;
  {
    Db db = open();
    // A loan that is not due still gets its RESULT row, with DUE and REWRITTEN at 0, but no
    // postings and no write-back.
    EXPECT_EQ(db.count("TAB_N"), 0);
    EXPECT_EQ(db.rows("SELECT DUE, REWRITTEN FROM RESULT"), std::vector<std::string>{"0|0"});
  }
  // Closing Q1 must leave the last deduction of a loan that was not due at 15 January. Moved to 31
  // January, it would lie just 15 days before Q2's date, and the loan would be skipped again.
  ASSERT_EQ(run({"close", "--db", db_, "--period", "Q1"}).status, kDone);
  const Outcome second = settle("Q2", {"--format", "json"});
  ASSERT_EQ(second.status, kDone) << second.err;
  EXPECT_NE(second.out.find("\"due\": true"), std::string::npos) << second.out;
  Db db = open();
  // The amounts are those of a full 1000.0 balance, 25.0 and 75.0, because Q1 took no capital off
  // the loan.
  EXPECT_EQ(db.rows("SELECT R.CPR_ID, T.CODIGO, T.VALOR FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID ORDER BY T.SEQ"),
            (std::vector<std::string>{"Q2|I1|25.0", "Q2|K1|75.0"}));
}

// Dropping MNDC makes the request for L2's currency fail after L1 has been settled. The run must
// then end with kStopped and take back what it had written for L1, which the equal dumps before
// and after prove.
TEST_P(App, RefusedCurrencyRequestStopsAndKeepsNothing) {
  sql("INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', 'N', 0, 'USD');"
      // settled first, so the run has written before it stops
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0);"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L2', 'E2', 'CUR', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);"
      "DROP TABLE MNDC;");
  const std::string before = open().dump();
  // Tracing is switched on so that trace lines are also among what the stopped run has to take
  // back.
  const Outcome o = settle("P1", {"--set", "Msp:DebugPgdta=1"});
  EXPECT_EQ(o.status, kStopped);
  // The database's own error text is passed on, so the expected wording depends on the store.
  EXPECT_NE(o.err.find(server() ? "relation \"mndc\" does not exist" : "no such table: MNDC MNDC "), std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("nothing of it was kept"), std::string::npos) << o.err;
  EXPECT_EQ(open().dump(), before);
}

// The request is accepted but a row cannot be read: the run fails and keeps
// nothing, instead of going on at the parameter rate.
TEST_P(App, FailureWhileReadingTheCurrencyRowsKeepsNothing) {
  // The macro returns from the test body on the server, so nothing below it runs there.
  PGDTA_SQLITE_ONLY("the server sends a request's rows whole, so a row that cannot be read refuses the request");
  // The table is renamed and a view takes the name MNDC, so the program's request is accepted and
  // its first row, of 2023-06-01, can be read. The error comes at the row of 2024-01-01, when
  // json() is evaluated on text that is not JSON.
  sql("INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', 'N', 0, 'USD');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L2', 'E2', 'CUR', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);"
      "ALTER TABLE MNDC RENAME TO MNDC_ROWS;"
      "INSERT INTO MNDC_ROWS VALUES ('2023-06-01', 1.0, 'USD'), ('2024-01-01', 24.0, 'USD');"
      // the second row's extra column raises an error when it is read
      "CREATE VIEW MNDC AS SELECT FECHA, VALOR, ORIGEN, "
      "CASE WHEN FECHA = '2024-01-01' THEN json('not json') END AS NOTA FROM MNDC_ROWS ORDER BY FECHA;");
  const std::string before = open().dump();
  const Outcome o = settle("P1");
  // The status is kFailure, not the kStopped of a refused request: here the request had been
  // accepted and the reading broke off. The message must name the loan being settled and carry the
  // database's own reason.
  EXPECT_EQ(o.status, kFailure) << o.out;
  EXPECT_NE(o.err.find("database failure while settling loan 'L2'"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("malformed JSON"), std::string::npos) << o.err;
  EXPECT_EQ(open().dump(), before);
}

// Within a run the rows of a currency request are read once and kept for the
// loans that repeat it; what the run writes is what it writes when every
// request reads the table (a limit of 0 keeps no rows).
TEST_P(App, KeptCurrencyRowsChangeNothingTheRunWrites) {
  // Both stores get the same 60 days from n = 0 to 59, which is 2023-12-01 to 2024-01-29; the two
  // dialects differ in date arithmetic and in how they make a series. Both forms name the series d
  // and its column n, so the INSERT below can be shared.
  const std::string day = server() ? "to_char(date '2023-12-01' + n, 'YYYY-MM-DD')"
                                   : "date('2023-12-01', '+' || n || ' days')";
  const std::string days = server() ? "generate_series(0, 59) AS d(n)"
                                    : "(WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 59) "
                                      "SELECT n FROM d) AS d";
  // The loans take the two currencies in turn, so kept rows of one have to survive requests for
  // the other. L3 and L6 share both currency and start date, on the last day with a value, while
  // L4 starts a day before the first value. One concept adds to the rate and the other does not,
  // which exercises both rules.
  sql("INSERT INTO CMP VALUES ('USD', 'K2', 'I2', 5.0, 'Moneda', 'S', 1.5, 'USD'),"
      "  ('EUR', 'K3', 'I3', 4.0, 'Moneda', 'N', 0, 'EUR');"
      "INSERT INTO MNDC (FECHA, VALOR, ORIGEN) SELECT " + day + ", 9 + n * 0.125, 'USD' FROM " + days +
      " UNION ALL SELECT " + day + ", 5 + n * 0.25, 'EUR' FROM " + days + ";"
      "INSERT INTO SETTING VALUES ('Msp:DebugPgdta', '', '1');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'USD', 1000.0, '2023-12-01', 360, 30, 0, 0, NULL, 0),"
      "  ('L2', 'E1', 'EUR', 2000.0, '2024-01-15', 720, 30, 0, 0, NULL, 0),"
      "  ('L3', 'E2', 'USD', 1500.0, '2024-01-29', 360, 30, 0, 0, NULL, 0),"
      "  ('L4', 'E2', 'USD', 1500.0, '2023-11-30', 360, 30, 0, 0, NULL, 0),"  // no value that day
      "  ('L5', 'E3', 'EUR', 900.0, '2023-12-01', 360, 30, 0, 0, NULL, 0),"
      "  ('L6', 'E3', 'USD', 800.0, '2024-01-29', 360, 30, 0, 0, NULL, 0);");
  // Collects what a run leaves behind: results, postings, trace lines and the rewritten loans. The
  // queries on the run's tables leave out the run's number, because settling again gives a new one
  // and the lists could then never be equal.
  const auto written = [this] {
    Db db = open();
    std::vector<std::string> all;
    for (const char* query :
         {"SELECT N_PRESTAMO, CUOTA, TASA, REWRITTEN, NUMERO, DUE, INTERES, CAPITAL FROM RESULT ORDER BY N_PRESTAMO",
          "SELECT SEQ, N_PRESTAMO, CODIGO, VALOR, AUX_CODIGO, AUX_VALOR FROM TAB_N WHERE RUN_ID > 0 ORDER BY SEQ",
          "SELECT SEQ, N_PRESTAMO, LINEA FROM RRU ORDER BY SEQ", "SELECT * FROM MSP ORDER BY N_PRESTAMO"}) {
      for (std::string& row : db.rows(query)) all.push_back(std::move(row));
    }
    return all;
  };
  const Outcome kept = settle("P1");
  ASSERT_EQ(kept.status, kDone) << kept.err;
  const std::vector<std::string> with_kept_rows = written();
  // Checking the number of trace lines also makes sure the comparisons below are not made between
  // empty lists.
  EXPECT_EQ(open().count("RRU"), 6 * 8);  // start, three rate lines, two installment lines, two postings

  // Settling the period again first undoes the earlier run's write-back, so this run starts from
  // the same loans and its output can be compared line by line.
  const Outcome every_time = settle("P1", {"--set", "pgdta:RequestCacheBytes=0"});
  ASSERT_EQ(every_time.status, kDone) << every_time.err;
  EXPECT_EQ(written(), with_kept_rows);

  // The limit now comes from the SETTING table, with blanks around the number, which must be
  // accepted. No --set is given in this run, as it would take precedence.
  sql("INSERT INTO SETTING VALUES ('pgdta:RequestCacheBytes', '', ' 0 ');");
  ASSERT_EQ(settle("P1").status, kDone);
  EXPECT_EQ(written(), with_kept_rows);
}

// The limit is checked wherever it comes from, and the message names its source: --set for the
// command line, SETTING for the table. Text and a negative number are both refused with kBadInput,
// and the database stays as it was.
TEST_P(App, ARequestCacheLimitThatIsNoWholeNumberIsBadInput) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0);");
  const std::string before = open().dump();
  const Outcome given = settle("P1", {"--set", "pgdta:RequestCacheBytes=lots"});
  EXPECT_EQ(given.status, kBadInput);
  EXPECT_NE(given.err.find("--set 'pgdta:RequestCacheBytes': VALUE = 'lots' is not a whole number of bytes"),
            std::string::npos)
      << given.err;
  EXPECT_EQ(open().dump(), before);

  sql("INSERT INTO SETTING VALUES ('pgdta:RequestCacheBytes', '', '-1');");
  // The dump is taken anew because the SETTING row just added makes the earlier one differ.
  const std::string with_setting = open().dump();
  const Outcome stored = settle("P1");
  EXPECT_EQ(stored.status, kBadInput);
  EXPECT_NE(stored.err.find("SETTING 'pgdta:RequestCacheBytes': VALUE = '-1' is not a whole number of bytes"),
            std::string::npos)
      << stored.err;
  EXPECT_NE(stored.err.find("give 0 to keep no currency rows"), std::string::npos) << stored.err;
  EXPECT_EQ(open().dump(), with_setting);
}

// A quote in the currency code stays inside the request's literal.
TEST_P(App, QuoteInCurrencyCode) {
  // Pasted unchanged into a quoted literal, the first code would end it after the D, and the
  // second would turn the comparison into ORIGEN = 'x' OR '' = '', which is true for any row.
  const std::vector<std::string> codes{"D'Or", "x'OR''='"};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    std::string code;
    // Quotes are doubled for the test's own INSERT statements, so the tables hold the code with
    // its single quotes, and the program has to do its own quoting when it asks for the currency.
    for (char c : codes[i]) code += c == '\'' ? std::string("''") : std::string(1, c);
    const std::string n = std::to_string(i);
    sql("INSERT INTO CMP VALUES ('C" + n + "', 'K', 'I', 5.0, 'moneda', '', 0, '" + code + "');" +
        "INSERT INTO MNDC VALUES ('2024-01-01', 24.0, '" + code + "');" +
        "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L" + n + "', 'E" + n + "', 'C" + n + "', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  }
  // What a broken literal would reach instead.
  sql("INSERT INTO MNDC VALUES ('2024-01-01', 12.0, 'D'), ('2024-01-01', 12.0, 'x'), ('2023-01-01', 12, 'Z');");
  const Outcome o = settle("P1");
  ASSERT_EQ(o.status, kDone) << o.err;
  Db db = open();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // 24.0 a year gives (1.24^(1/12) - 1) * 100 = 1.808758. One of the 12.0 decoy rows would give
    // 0.948879 instead, so a request that reached the wrong row shows in the rate.
    EXPECT_6(db.real("SELECT TASA FROM MSP WHERE N_PRESTAMO = 'L" + std::to_string(i) + "'"), 1.808758);
  }
}

TEST_P(App, BadInputIsListedAndNothingWritten) {
  PGDTA_SQLITE_ONLY("the server's typed columns refuse text in a number column when it is written");
  // Loan OK is valid and sorts in among the others, so its absence from the messages and from the
  // writes means something. The bad loans carry several faults apiece, and the concept WIDE, used
  // by B3, has two of its own.
  sql("INSERT INTO CMP VALUES ('WIDE', 'CAPITAL', 'I', 2.0, '', '', 'x', '');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('OK', 'E0', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0);"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('B1', 'E1', 'FIX', 1000.0, '2024-13-01', 360, 0, 2.5, 0, NULL, 100.0);"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('B2', 'E2', 'NOPE', 'much', '2024-01-01', 3000000000, 30, 2.5, 1.5, 'soon', 100.0);"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('B3', 'an-employee-name-that-is-too-long', 'WIDE', 1, NULL, 360, -30, 0, 0, '', 0);");
  const std::string before = open().dump();
  const Outcome o = settle("P1");
  EXPECT_EQ(o.status, kBadInput);
  // Problems are gathered over all loans and concepts rather than stopping at the first. Faults of
  // a concept are reported under CMP and its code, not under the loan that uses it.
  const std::vector<std::string> expected{
      "MSP 'B1': F_INICIO = '2024-13-01' is not a date",
      "MSP 'B1': Amortizacion = 0 must be greater than 0",
      "MSP 'B2': CMP_ID = 'NOPE' names no CMP row",
      "MSP 'B2': MONTO = 'much' is not a number",
      "MSP 'B2': Plazo = 3000000000 is outside the 32-bit integer range",
      "MSP 'B2': PLAZO_DEDUC = 1.5 is not a whole number",
      "MSP 'B2': F_ULT_DSCTO = 'soon' is not a date",
      "MSP 'B3': EMPLEADO = 'an-employee-name-that-is-too-long' is 33 bytes long; at most 20 fit",
      "MSP 'B3': Amortizacion = -30 must be greater than 0",
      "CMP 'WIDE': Cpto_k = 'CAPITAL' is 7 bytes long; at most 4 fit",
      "CMP 'WIDE': TASA_ADIC = 'x' is not a number",
  };
  // Each message is looked for on its own, so their order is not tested and further messages would
  // pass, unless they name the valid loan.
  for (const std::string& e : expected) EXPECT_NE(o.err.find(e), std::string::npos) << e << "\n" << o.err;
  EXPECT_EQ(o.err.find("'OK'"), std::string::npos) << o.err;
  EXPECT_EQ(open().dump(), before);
}

// Settling a period whose run is still open puts a new run in its place: the old run's rows go
// from RUN, TAB_N, RRU and RESULT, and its changes to the loans are undone before computing again.
TEST_P(App, ResettlingReplacesTheUnclosedRun) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);"
      "INSERT INTO SETTING VALUES ('Msp:DebugPgdta', '', '1');");
  ASSERT_EQ(settle("P1").status, kDone);
  const Outcome again = settle("P1");
  ASSERT_EQ(again.status, kDone) << again.err;
  EXPECT_NE(again.out.find("replaces run 1"), std::string::npos) << again.out;
  Db db = open();
  EXPECT_EQ(db.rows("SELECT ID, CLOSED FROM RUN"), std::vector<std::string>{"2|0"});
  // UNION ALL keeps one row per table, so three times "2" means that postings, trace and results
  // all belong to the new run and none are left of run 1.
  EXPECT_EQ(db.rows("SELECT DISTINCT RUN_ID FROM TAB_N UNION ALL SELECT DISTINCT RUN_ID FROM RRU "
                    "UNION ALL SELECT RUN_ID FROM RESULT"),
            (std::vector<std::string>{"2", "2", "2"}));
  EXPECT_EQ(db.count("TAB_N"), 2);
  // Interest and capital of one installment add up to 94.559597; postings left over from run 1
  // would double the sum.
  EXPECT_6(db.real("SELECT sum(VALOR) FROM TAB_N"), 94.559597);
  // The replaced run's write-back was undone first: the loan was computed
  // again from no stored installment.
  EXPECT_EQ(db.rows("SELECT PREV_CUOTA FROM RESULT"), std::vector<std::string>{"0.0"});
}

// With --loan the open run is updated in place instead of being replaced: it keeps number 1, L1's
// postings are made anew and L2's stay. Settling without --loan afterwards replaces the whole run.
TEST_P(App, ResettlingSomeLoansKeepsTheRunsOtherLoans) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0),"
      "('L2', 'E2', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0);");
  ASSERT_EQ(settle("P1").status, kDone);
  const Outcome one = settle("P1", {"--loan", "L1", "--format", "json"});
  ASSERT_EQ(one.status, kDone) << one.err;
  EXPECT_EQ(one.err, "");
  EXPECT_NE(one.out.find("\"batch\": true"), std::string::npos) << one.out;
  EXPECT_EQ(open().rows("SELECT DISTINCT RUN_ID, N_PRESTAMO FROM TAB_N ORDER BY 2"),
            (std::vector<std::string>{"1|L1", "1|L2"}));

  const Outcome all = settle("P1");
  ASSERT_EQ(all.status, kDone) << all.err;
  EXPECT_EQ(all.err, "");
  EXPECT_NE(all.out.find("replaces run 1"), std::string::npos) << all.out;
}

// The loans are read as the run goes and rewrites their CUOTA and TASA: each
// is settled once, in the loans' order, and reported in that order.
TEST_P(App, LoansRewrittenDuringTheRunAreEachSettledOnce) {
  // Enough loans that reading them and writing back to the same table overlap for a long stretch.
  // A loan that came up twice would make the two counts differ, and a skipped one would leave them
  // below 3000.
  generate(3000);
  const Outcome o = settle("P1", {"--format", "csv"});
  ASSERT_EQ(o.status, kDone) << o.err;
  Db db = open();
  EXPECT_EQ(db.rows("SELECT count(*), count(DISTINCT N_PRESTAMO) FROM RESULT"), std::vector<std::string>{"3000|3000"});
  // Makes sure the run really rewrote loans in large numbers while it was reading them; otherwise
  // the test would prove little.
  EXPECT_GT(std::stoi(db.rows("SELECT count(*) FROM RESULT WHERE REWRITTEN = 1").at(0)), 1000);
  std::vector<std::string> reported;  // employee|loan of each line of the report
  std::istringstream lines(o.out);
  std::string line;
  // The first line holds the column names and is passed over.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    // A plain split at commas, which is enough as long as the generated names contain none. The
    // size check below must come before fields 2 and 3, employee and loan, are used.
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    ASSERT_GE(fields.size(), 4u) << line;
    reported.push_back(fields[2] + "|" + fields[3]);
  }
  // rtrim takes off trailing blanks, since the report is compared with trimmed names, while the
  // ordering uses the columns as stored.
  EXPECT_EQ(reported, db.rows("SELECT rtrim(EMPLEADO), rtrim(N_PRESTAMO) FROM MSP ORDER BY EMPLEADO, N_PRESTAMO"));
}

// Settling P1 again would first undo run 1's write-back and so put back values from before it,
// over what run 2 has since written to L1. The program refuses, names the later run and the loan,
// and changes nothing.
TEST_P(App, ResettlingIsRefusedOnceALaterRunRewroteTheSameLoans) {
  sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-03-01');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  ASSERT_EQ(settle("P1", {"--type", "C"}).status, kDone);
  ASSERT_EQ(settle("P2", {"--type", "C"}).status, kDone);

  const std::string before = open().dump();
  const Outcome refused = settle("P1", {"--type", "C"});
  EXPECT_EQ(refused.status, kBadInput);
  EXPECT_NE(refused.err.find("run 2 of period 'P2' has since rewritten loan 'L1'"), std::string::npos)
      << refused.err;
  EXPECT_EQ(open().dump(), before);
}

// An open run's capital does not reduce the loan's balance until close marks the run closed and
// sets the loan's last deduction to the period's date. After that the run is final: settling or
// closing the period again is refused.
TEST_P(App, CloseCountsTheCapitalInTheBalance) {
  sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-03-01');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0);");
  ASSERT_EQ(settle("P1").status, kDone);
  const Outcome closed = run({"close", "--db", db_, "--period", "P1"});
  ASSERT_EQ(closed.status, kDone) << closed.err;
  {
    Db db = open();
    EXPECT_EQ(db.rows("SELECT F_ULT_DSCTO FROM MSP"), std::vector<std::string>{"2024-01-31"});
    EXPECT_EQ(db.rows("SELECT CLOSED FROM RUN"), std::vector<std::string>{"1"});
  }
  // Balance 1000 - 75 = 925.
  ASSERT_EQ(settle("P2").status, kDone);
  Db db = open();
  // Interest is 2.5% of the reduced balance of 925, 23.125, and the installment of 100.0 leaves
  // 76.875 for capital.
  EXPECT_EQ(db.rows("SELECT CODIGO, VALOR FROM TAB_N WHERE RUN_ID = 2 ORDER BY SEQ"),
            (std::vector<std::string>{"I1|23.125", "K1|76.875"}));

  // Taken after P2 was settled, so this one dump covers both refused commands below.
  const std::string before = db.dump();
  const Outcome refused = settle("P1");
  EXPECT_EQ(refused.status, kBadInput);
  EXPECT_NE(refused.err.find("period 'P1' has a closed run"), std::string::npos) << refused.err;
  const Outcome twice = run({"close", "--db", db_, "--period", "P1"});
  EXPECT_EQ(twice.status, kBadInput);
  EXPECT_EQ(open().dump(), before);
}

TEST_P(App, SettingsComeFromTheCommandLineThenTheConceptThenAllConcepts) {
  // The row with an empty concept switches tracing off for all, and the one for K1, the code FIX
  // posts its capital under, switches it on. Trace lines appear only if the concept's row wins.
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0);"
      "INSERT INTO SETTING VALUES ('Msp:DebugPgdta', '', '0'), ('Msp:DebugPgdta', 'K1', '1');");
  ASSERT_EQ(settle("P1").status, kDone);
  const Outcome traced = run({"trace", "--db", db_});
  ASSERT_EQ(traced.status, kDone) << traced.err;
  EXPECT_EQ(traced.out.substr(0, traced.out.find('\n')), " INICIA PGDTaL1 EMPLEADO E1  msp:f_inicio 01.01.2024");
  // Three lines here against eight for a currency loan with a computed installment: a stored
  // installment and rate need no rate or installment lines.
  EXPECT_EQ(open().rows("SELECT count(*), max(CASE WHEN length(LINEA) < 1500 THEN 1 ELSE 0 END) FROM RRU"), std::vector<std::string>{"3|1"});

  // The command line beats the concept's '1', and "No" counts as off. The count drops to 0 because
  // the replaced run's trace lines go with it.
  ASSERT_EQ(settle("P1", {"--set", "Msp:DebugPgdta=No"}).status, kDone);
  EXPECT_EQ(open().count("RRU"), 0);
}

// The test holds the write lock on its own connection while the program runs as a child process.
// With a short timeout the program gives up with kBusy; once the lock is released the same command
// succeeds, so the failed attempt left nothing in the way.
TEST_P(App, SecondProgramWaitsThenFails) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0);");
  Db holder = open();
  holder.hold_write_lock();
  const Outcome o = settle("P1", {"--busy-timeout", "200"});
  EXPECT_EQ(o.status, kBusy);
  EXPECT_NE(o.err.find("locked by another program"), std::string::npos) << o.err;
  holder.release();
  EXPECT_EQ(settle("P1").status, kDone);
}

TEST_P(App, ErrorsNameWhatFailed) {
  // One command line with the exit status and the part of the error message it must produce.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string missing = (dir_ / "none" / "libpgdta.so").string();
  // kUsage marks a command line that is wrong in itself, such as 30 February or a missing
  // --period, and also a database without the program's tables. kBadInput marks a well-formed
  // request for a period, loan or run the database does not have. kFailure is for a module that
  // cannot be loaded, whose path must appear in the message.
  const std::vector<Case> cases{
      {{"settle", "--db", db_, "--period", "P1", "--module", missing}, kFailure, missing},
      {{"settle", "--db", db_, "--period", "P9"}, kBadInput, "no period 'P9'"},
      {{"settle", "--db", db_, "--period", "P1", "--loan", "L404"}, kBadInput, "'L404' no such loan"},
      {{"settle", "--db", db_, "--period", "P1", "--date", "2024-02-30"}, kUsage, "not a date"},
      {{"settle", "--db", db_, "--period", "P1", "--set", "novalue"}, kUsage, "NAME=VALUE"},
      {{"settle", "--db", db_}, kUsage, "--period"},
      {{"settle", "--db", server() ? in_schema("no_such_schema") : (dir_ / "other.db").string(), "--period", "P1"},
       kUsage, "pgdta init"},
      {{"trace", "--db", db_, "--run", "7"}, kBadInput, "no run 7"},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status) << c.message << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

TEST_P(App, ModuleFromTheEnvironment) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0);");
  // The child inherits the test's environment. A path that does not exist proves the variable is
  // really used, since the program fails and names it.
  setenv("PGDTA_MODULE", (dir_ / "nowhere.so").c_str(), 1);
  const Outcome wrong = settle("P1");
  EXPECT_EQ(wrong.status, kFailure);
  EXPECT_NE(wrong.err.find("nowhere.so"), std::string::npos) << wrong.err;
  setenv("PGDTA_MODULE", PGDTA_MODULE_FILE, 1);
  EXPECT_EQ(settle("P1").status, kDone);
  // The variable belongs to the whole test process and would reach the programs started by later
  // tests. The checks above are EXPECTs, which do not leave the test early, so this line is
  // reached even when one fails.
  unsetenv("PGDTA_MODULE");
}

TEST_P(App, DemoShowsEveryRoad) {
  const std::string demo_db = another_db("demo");
  const Outcome o = run({"demo", "--db", demo_db});
  ASSERT_EQ(o.status, kDone) << o.err;
  Db db = open(demo_db);
  // A NULL in DUE would show as '?' and fail the comparison instead of vanishing in the text. The
  // demo makes two runs over the same four loans, the first without a type and the second of type
  // C.
  EXPECT_EQ(db.rows("SELECT R.RUN_TYPE, S.N_PRESTAMO, coalesce(CAST(S.DUE AS TEXT), '?') "
                    "FROM RESULT S JOIN RUN R ON R.ID = S.RUN_ID ORDER BY R.ID, S.N_PRESTAMO"),
            (std::vector<std::string>{"|P-0001|1", "|P-0002|0", "|P-0003|1", "|P-0004|1", "C|P-0001|1", "C|P-0002|1",
                                      "C|P-0003|1", "C|P-0004|0"}));
  // By the same conversion as in the worked examples this is a yearly value of 14.24:
  // (1.1424^(1/12) - 1) * 100 = 1.115605.
  EXPECT_6(db.real("SELECT TASA FROM RESULT WHERE RUN_ID = 1 AND N_PRESTAMO = 'P-0003'"), 1.115605);
  EXPECT_EQ(db.rows("SELECT count(*) FROM TAB_N WHERE RUN_ID = 2"), std::vector<std::string>{"0"});
}

// The demo may overwrite a database that an earlier demo made, but refuses any other unless
// --force is given, and a refusal leaves the target unchanged.
TEST_P(App, DemoReplacesOnlyItsOwnDatabase) {
  // The payroll database of the fixture is not a demo database.
  const std::string before = open().dump();
  const Outcome refused = run({"demo", "--db", db_});
  EXPECT_EQ(refused.status, kUsage);
  EXPECT_NE(refused.err.find("is not a demo database"), std::string::npos) << refused.err;
  EXPECT_EQ(open().dump(), before);
  if (!server()) {
    const fs::path text = dir_ / "notes.txt";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the program looks at the file.
    std::ofstream(text) << "not a database";
    EXPECT_EQ(run({"demo", "--db", text.string()}).status, kUsage);
    EXPECT_EQ(slurp(text), "not a database");
  }

  const std::string demo_db = another_db("demo");
  ASSERT_EQ(run({"demo", "--db", demo_db}).status, kDone);
  EXPECT_EQ(run({"demo", "--db", demo_db}).status, kDone) << "a demo database is replaced";
  // Comes last because it overwrites the fixture's own database, which the checks above compare
  // with its earlier state.
  EXPECT_EQ(run({"demo", "--db", db_, "--force"}).status, kDone);
}

// The demo settles twice but must print a single document, not one per run. In JSON that means one
// array around everything, in CSV one header line followed by the rows of both runs.
TEST_P(App, DemoPrintsOneDocument) {
  const std::string demo_db = another_db("demo");
  const Outcome json = run({"demo", "--db", demo_db, "--format", "json"});
  ASSERT_EQ(json.status, kDone) << json.err;
  EXPECT_EQ(json.out.front(), '[');
  // The first closing bracket on a line of its own must be the last three characters of the
  // output; a second array would move the first match forward.
  EXPECT_EQ(json.out.find("\n]\n"), json.out.size() - 3) << json.out;
  const Outcome csv = run({"demo", "--db", demo_db, "--format", "csv"});
  ASSERT_EQ(csv.status, kDone) << csv.err;
  EXPECT_EQ(csv.out.find("run,period"), 0u);
  // The search starts after the header at position 0, so any hit would be a repeated header.
  EXPECT_EQ(csv.out.find("run,period", 1), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\n1,2024-01-31,"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\n2,2024-02-15,"), std::string::npos) << csv.out;
}

// Tests written with TEST_P run only once their suite is instantiated. This line gives each of
// them an SQLite and a PostgreSQL variant.
PGDTA_ON_BOTH_STORES(App);

}  // namespace
}  // namespace pgdta_test
