// Records that cannot be right are refused before any call, each named by
// table, key, column and value, with nothing written; `pgdta check` finds
// the same and agrees on the exit status.
#include <cmath>

#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;

class BadInput : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fill();
    if (!server()) {
      pristine_ = dir_ / "pristine.db";
      fs::copy_file(db_, pristine_);
    }
  }

  // A loan at the fixed rate and one indexed on a currency.
  void fill() {
    sql("INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', '', 0, 'USD');"
        "INSERT INTO MNDC VALUES ('2024-01-01', 24.0, 'USD');"
        "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);"
        "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L2', 'E2', 'CUR', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  }

  // The database as SetUp left it: the file copied back, or a new schema
  // filled the same way.
  void restore() {
    if (!server()) {
      fs::copy_file(pristine_, db_, fs::copy_options::overwrite_existing);
      return;
    }
    db_ = fresh_db("case");
    sql("INSERT INTO TNM VALUES ('M', 30); INSERT INTO CPR VALUES ('P1', 'M', '2024-01-31');"
        "INSERT INTO CMP VALUES ('FIX', 'K1', 'I1', 2.0, 'Fija', '', 0, '');");
    fill();
  }

  struct Case {
    const char* change;    // SQL that spoils the records
    const char* expected;  // in the list of problems
    // The same on the server, where SQLite's SQL says it otherwise; "" when
    // the server cannot hold such a value at all.
    const char* on_server = nullptr;
    const char* expected_on_server = nullptr;
  };

  // Both check and settle refuse with status 3, name the problem, and leave
  // the database as it was.
  void expect_refused(const Case& c) {
    SCOPED_TRACE(c.change);
    const char* change = server() && c.on_server != nullptr ? c.on_server : c.change;
    const char* expected = server() && c.expected_on_server != nullptr ? c.expected_on_server : c.expected;
    if (*change == '\0') return;
    restore();
    sql(change);
    const std::string before = open().dump();
    const Outcome checked = run({"check", "--db", db_, "--period", "P1"});
    EXPECT_EQ(checked.status, kBadInput) << checked.out << checked.err;
    EXPECT_NE(checked.out.find(expected), std::string::npos) << expected << "\n" << checked.out;
    const Outcome settled = settle("P1");
    EXPECT_EQ(settled.status, kBadInput) << settled.out;
    EXPECT_NE(settled.err.find(expected), std::string::npos) << expected << "\n" << settled.err;
    EXPECT_EQ(open().dump(), before);
  }

  fs::path pristine_;
};

// Values no payroll reaches would be posted and stored as infinities.
TEST_P(BadInput, RealsOutsideTheirBounds) {
  const Case cases[] = {
      {"UPDATE CMP SET TASA = 1e308 WHERE ID = 'FIX'", "CMP 'FIX': TASA = 1.0e+308 is not a rate"},
      {"UPDATE CMP SET TASA = -10001 WHERE ID = 'FIX'", "CMP 'FIX': TASA = -10001.0 is not a rate"},
      {"UPDATE CMP SET USA_TASA_ADIC = 'S', TASA_ADIC = 1.79e308 WHERE ID = 'CUR'",
       "CMP 'CUR': TASA_ADIC = 1.79e+308 is not a rate"},
      {"UPDATE MSP SET TASA = 1e308, CUOTA = 100 WHERE N_PRESTAMO = 'L1'", "MSP 'L1': TASA = 1.0e+308 is not a rate"},
      {"UPDATE MSP SET MONTO = 1.79e308, Plazo = 30 WHERE N_PRESTAMO = 'L1'",
       "MSP 'L1': MONTO = 1.79e+308 is not an amount"},
      {"UPDATE MSP SET MONTO = 1e13 WHERE N_PRESTAMO = 'L1'", "MSP 'L1': MONTO = 10000000000000.0 is not an amount"},
      {"UPDATE MSP SET CUOTA = 9e999 WHERE N_PRESTAMO = 'L1'", "MSP 'L1': CUOTA = Inf is not a finite number",
       "UPDATE MSP SET CUOTA = 'Infinity' WHERE N_PRESTAMO = 'L1'"},
      {"UPDATE MNDC SET VALOR = 1e308", "MNDC 'rowid 1 (ORIGEN 'USD')': VALOR = 1.0e+308 is not a rate", nullptr,
       "MNDC 'ENTRY 1 (ORIGEN 'USD')': VALOR = 1.0e+308 is not a rate"},
      {"UPDATE TNM SET DIAS_PERIODO = 9e999", "TNM 'M': DIAS_PERIODO = Inf is not a finite number",
       "UPDATE TNM SET DIAS_PERIODO = 'Infinity'"},
      // A closed run's posting counts in the balance.
      {"INSERT INTO RUN (ID, CPR_ID, CLOSED) VALUES (7, 'P0', 1);"
       "INSERT INTO TAB_N (RUN_ID, SEQ, N_PRESTAMO, CODIGO, VALOR, BOOKED, ROLE) "
       "VALUES (7, 1, 'L1', 'K1', -1e300, -1e300, 'K')",
       "TAB_N 'run 7 SEQ 1': BOOKED = -1.0e+300 is not an amount"},
  };
  for (const Case& c : cases) expect_refused(c);
}

// At the bounds a run still goes through, and stores only finite numbers.
TEST_P(BadInput, RealsAtTheirBoundsStayFinite) {
  sql("UPDATE CMP SET TASA = 10000; UPDATE MNDC SET VALOR = 10000;"
      "UPDATE MSP SET MONTO = 9999999999999, Plazo = 3600000;"
      "UPDATE CMP SET USA_TASA_ADIC = 'S', TASA_ADIC = 10000 WHERE ID = 'CUR';");
  const Outcome o = settle("P1");
  ASSERT_EQ(o.status, kDone) << o.err;
  Db db = open();
  EXPECT_GT(db.count("TAB_N"), 0);
  EXPECT_EQ(db.rows("SELECT count(*) FROM TAB_N WHERE NOT abs(VALOR) < 1e300"), std::vector<std::string>{"0"});
  EXPECT_EQ(db.rows("SELECT count(*) FROM MSP WHERE abs(CUOTA) < 1e300 AND abs(TASA) < 1e300 AND CUOTA > 0"),
            std::vector<std::string>{"2"});
}

TEST_P(BadInput, LoansThatCannotBeRight) {
  const Case cases[] = {
      {"UPDATE MSP SET MONTO = -1 WHERE N_PRESTAMO = 'L1'", "MSP 'L1': MONTO = -1.0 must not be negative"},
      {"UPDATE MSP SET Plazo = 0 WHERE N_PRESTAMO = 'L1'", "MSP 'L1': Plazo = 0 must be greater than 0"},
      {"UPDATE MSP SET Plazo = -360 WHERE N_PRESTAMO = 'L1'", "MSP 'L1': Plazo = -360 must be greater than 0"},
      {"UPDATE MSP SET PLAZO_DEDUC = -30 WHERE N_PRESTAMO = 'L1'", "MSP 'L1': PLAZO_DEDUC = -30 must not be negative"},
      {"UPDATE TNM SET DIAS_PERIODO = 0", "TNM 'M': DIAS_PERIODO = 0.0 must be a whole number of days greater than 0"},
      {"UPDATE TNM SET DIAS_PERIODO = -15", "TNM 'M': DIAS_PERIODO = -15.0 must be a whole number of days"},
      {"UPDATE TNM SET DIAS_PERIODO = 0.5", "TNM 'M': DIAS_PERIODO = 0.5 must be a whole number of days"},
      {"UPDATE MSP SET F_INICIO = NULL WHERE N_PRESTAMO = 'L2'", "MSP 'L2': F_INICIO = NULL is missing"},
      {"UPDATE MSP SET F_INICIO = '' WHERE N_PRESTAMO = 'L2'", "MSP 'L2': F_INICIO = '' is missing"},
  };
  for (const Case& c : cases) expect_refused(c);
}

// Unusual but meaningful: the module decides.
TEST_P(BadInput, LoanStartingAfterThePeriodIsSettled) {
  sql("UPDATE MSP SET F_INICIO = '2024-06-01', CUOTA = 100 WHERE N_PRESTAMO = 'L1'");
  EXPECT_EQ(run({"check", "--db", db_, "--period", "P1"}).status, kDone);
  const Outcome o = settle("P1");
  EXPECT_EQ(o.status, kDone) << o.err;
}

// The module asks for SELECT * and the store takes the columns by name.
TEST_P(BadInput, CurrencyTableOfTheWrongShape) {
  const Case cases[] = {
      {"DROP INDEX MNDC_ORIGEN_FECHA; ALTER TABLE MNDC DROP COLUMN VALOR", "MNDC: VALOR is missing"},
      {"ALTER TABLE MNDC RENAME COLUMN VALOR TO TASA", "MNDC: VALOR is missing"},
      {"ALTER TABLE MNDC RENAME COLUMN FECHA TO DIA", "MNDC: FECHA is missing"},
      {"DROP TABLE MNDC; CREATE TABLE MNDC (FECHA TEXT, VALOR TEXT, ORIGEN TEXT);"
       "INSERT INTO MNDC VALUES ('2024-01-01', '24', 'USD')",
       "MNDC: VALOR is declared TEXT; it holds the annual rate in percent and must be declared REAL"},
      {"DROP TABLE MNDC; CREATE TABLE MNDC (FECHA TEXT, VALOR REAL, ORIGEN INTEGER)", "MNDC: ORIGEN is declared INTEGER"},
      // A view is read like the table, its rows are checked too.
      {"DROP TABLE MNDC; CREATE TABLE RATES (ORIGEN TEXT, FECHA TEXT, V);"
       "INSERT INTO RATES VALUES ('USD', '2024-01-01', 'high');"
       "CREATE VIEW MNDC AS SELECT FECHA, V AS VALOR, ORIGEN FROM RATES",
       "MNDC 'row 1 of ORIGEN 'USD' by FECHA': VALOR = 'high' is not a number",
       // Every column of a server's view has a type.
       ""},
  };
  for (const Case& c : cases) expect_refused(c);
}

// A currency value without its date would be passed over, and one of -100
// percent or below settles at no rate: either way the loan's rate is not the
// one the payroll gave, and nothing would say so.
TEST_P(BadInput, UnusableCurrencyRows) {
  const Case cases[] = {
      {"INSERT INTO MNDC VALUES (NULL, 30.0, 'USD')", "MNDC 'rowid 2 (ORIGEN 'USD')': FECHA = NULL is missing", nullptr,
       "MNDC 'ENTRY 2 (ORIGEN 'USD')': FECHA = NULL is missing"},
      {"INSERT INTO MNDC VALUES ('', 30.0, 'USD')", "MNDC 'rowid 2 (ORIGEN 'USD')': FECHA = '' is missing", nullptr,
       "MNDC 'ENTRY 2 (ORIGEN 'USD')': FECHA = '' is missing"},
      {"UPDATE MNDC SET VALOR = -100", "MNDC 'rowid 1 (ORIGEN 'USD')': VALOR = -100.0 is -100 percent or below",
       nullptr, "MNDC 'ENTRY 1 (ORIGEN 'USD')': VALOR = -100.0 is -100 percent or below"},
      {"UPDATE MNDC SET VALOR = -250.5", "MNDC 'rowid 1 (ORIGEN 'USD')': VALOR = -250.5 is -100 percent or below",
       nullptr, "MNDC 'ENTRY 1 (ORIGEN 'USD')': VALOR = -250.5 is -100 percent or below"},
  };
  for (const Case& c : cases) expect_refused(c);
  // Just above, a rate still follows.
  restore();
  sql("UPDATE MNDC SET VALOR = -99.5");
  const Outcome o = settle("P1");
  EXPECT_EQ(o.status, kDone) << o.err;
}

TEST_P(BadInput, ViewWithTheCurrencyLayoutIsRead) {
  sql("DROP TABLE MNDC; CREATE TABLE RATES (CODE TEXT, DAY TEXT, ANNUAL REAL, NOTE TEXT);"
      "INSERT INTO RATES VALUES ('USD', '2024-01-01', 24.0, 'x'), ('USD', '2023-12-01', 99.0, 'y');"
      "CREATE VIEW MNDC AS SELECT NOTE, ANNUAL AS valor, CODE AS Origen, DAY AS FECHA FROM RATES;");
  const Outcome o = settle("P1");
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_6(open().real("SELECT TASA FROM MSP WHERE N_PRESTAMO = 'L2'"), 1.808758);
}

// A NUL in a key no longer cuts the list; control characters reach the
// terminal as escapes.
TEST_P(BadInput, DataInMessagesIsEscaped) {
  PGDTA_SQLITE_ONLY("a server's texts cannot hold a NUL character");
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('P' || char(0) || 'Q', 'E3', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('Z1', 'E' || char(27) || '[2J', 'FIX', 1000.0, '2024-13-01', 360, 30, 0, 0, NULL, 0);"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('Z2', 'E5', 'FIX', 1000.0, 'x' || char(27) || ']0;owned' || char(7), 360, 30, 0, 0, "
      "NULL, 0);");
  const Outcome o = settle("P1");
  EXPECT_EQ(o.status, kBadInput);
  for (const char* e : {"MSP 'P\\x00Q': N_PRESTAMO = 'P\\x00Q' holds a NUL character", "MSP 'Z1': F_INICIO = '2024-13-01'",
                        "MSP 'Z2': F_INICIO = 'x\\x1b]0;owned\\x07' is not a date"}) {
    EXPECT_NE(o.err.find(e), std::string::npos) << e << "\n" << o.err;
  }
  EXPECT_EQ(o.err.find('\0'), std::string::npos);
  EXPECT_EQ(o.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(o.err.find('\x07'), std::string::npos);
}

TEST_P(BadInput, DataInTheTableOfResultsIsEscaped) {
  sql(std::string("UPDATE MSP SET EMPLEADO = 'E' || ") + (server() ? "chr" : "char") +
      "(27) || '[2J' WHERE N_PRESTAMO = 'L1'");
  const Outcome o = settle("P1");
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_NE(o.out.find("E\\x1b[2J"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
}

PGDTA_ON_BOTH_STORES(BadInput);

}  // namespace
