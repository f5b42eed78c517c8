// The database's layout version: init brings an older layout up to date
// without losing a row, and every command refuses a layout it does not know.
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

// The tables as the first version of the program made them.
constexpr const char* kFirstLayout = R"sql(
CREATE TABLE CMP (ID TEXT NOT NULL PRIMARY KEY, Cpto_k TEXT DEFAULT '', Cpto_i TEXT DEFAULT '', TASA REAL DEFAULT 0,
  TIPO_TASA TEXT DEFAULT '', USA_TASA_ADIC TEXT DEFAULT '', TASA_ADIC REAL DEFAULT 0, MONEDAINT TEXT DEFAULT '');
CREATE TABLE TNM (ID TEXT NOT NULL PRIMARY KEY, DIAS_PERIODO REAL DEFAULT 0);
CREATE TABLE CPR (ID TEXT NOT NULL PRIMARY KEY, TNM_ID TEXT, F_Fin TEXT);
CREATE TABLE MSP (N_PRESTAMO TEXT NOT NULL PRIMARY KEY, EMPLEADO TEXT DEFAULT '', CMP_ID TEXT, MONTO REAL DEFAULT 0,
  F_INICIO TEXT, Plazo INTEGER DEFAULT 0, Amortizacion INTEGER DEFAULT 0, TASA REAL DEFAULT 0,
  PLAZO_DEDUC INTEGER DEFAULT 0, F_ULT_DSCTO TEXT, CUOTA REAL DEFAULT 0);
CREATE TABLE MNDC (FECHA TEXT, VALOR REAL, ORIGEN TEXT);
CREATE INDEX MNDC_ORIGEN_FECHA ON MNDC (ORIGEN, FECHA, VALOR);
CREATE TABLE SETTING (NAME TEXT NOT NULL, CONCEPT TEXT NOT NULL DEFAULT '', VALUE TEXT, PRIMARY KEY (NAME, CONCEPT));
CREATE TABLE RUN (ID INTEGER PRIMARY KEY AUTOINCREMENT, CPR_ID TEXT NOT NULL, RUN_TYPE TEXT NOT NULL DEFAULT '',
  F_ID TEXT, CLOSED INTEGER NOT NULL DEFAULT 0, SETTLED_AT TEXT);
CREATE TABLE TAB_N (RUN_ID INTEGER NOT NULL, SEQ INTEGER NOT NULL, N_PRESTAMO TEXT NOT NULL, CODIGO TEXT, VALOR REAL,
  AUX_CODIGO TEXT, AUX_VALOR REAL, PRIMARY KEY (RUN_ID, SEQ));
CREATE TABLE RRU (RUN_ID INTEGER NOT NULL, SEQ INTEGER NOT NULL, N_PRESTAMO TEXT NOT NULL, LINEA TEXT,
  PRIMARY KEY (RUN_ID, SEQ));
CREATE TABLE RESULT (RUN_ID INTEGER NOT NULL, N_PRESTAMO TEXT NOT NULL, CUOTA REAL, TASA REAL,
  REWRITTEN INTEGER NOT NULL DEFAULT 0, NUMERO INTEGER, DUE INTEGER, INTERES REAL DEFAULT 0, CAPITAL REAL DEFAULT 0,
  PREV_CUOTA REAL, PREV_TASA REAL, PRIMARY KEY (RUN_ID, N_PRESTAMO));
INSERT INTO TNM VALUES ('M', 30);
INSERT INTO CPR VALUES ('P1', 'M', '2024-01-31'), ('P2', 'M', '2024-02-29');
INSERT INTO CMP VALUES ('EQ', 'K1', 'K1', 2.0, 'Fija', '', 0, '');
INSERT INTO MNDC VALUES ('2024-01-01', 12.0, 'USD');
INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'EQ', 1000.0, '2024-01-01', 360, 30, 2.0, 0, '2024-01-31', 94.55959662295143);
INSERT INTO RUN VALUES (1, 'P1', '', '2024-01-31', 1, '2024-01-31T10:00:00Z');
INSERT INTO TAB_N VALUES (1, 1, 'L1', 'K1', 20.0, '', 0), (1, 2, 'L1', 'K1', 74.55959662295143, '', 0);
INSERT INTO RRU VALUES (1, 1, 'L1', ' INICIA PGDTaL1');
INSERT INTO RESULT VALUES (1, 'L1', 94.55959662295143, 2.0, 1, NULL, 1, 20.0, 74.55959662295143, 0, 0);
)sql";

// Each test starts with a database file of the first layout, written straight from SQL rather than
// through init, so that the upgrade meets tables the present program did not make.
class Layout : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    // A skip or fatal failure in App::SetUp returns only from that function, so it has to be
    // looked for again here before dir_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    old_ = (dir_ / "old.db").string();
    Db(old_).exec(kFirstLayout);
  }
  std::string old_;
};

TEST_P(Layout, InitBringsTheFirstLayoutUpToDateWithoutLosingARow) {
  // This has to run before init, which changes the file for good. The first layout sets no
  // user_version, so SQLite reports 0 for it.
  const Outcome refused = run({"settle", "--db", old_, "--period", "P2", "--no-progress"});
  EXPECT_EQ(refused.status, kBadInput);
  EXPECT_NE(refused.err.find("bring it up to date with 'pgdta init --db"), std::string::npos) << refused.err;

  const Outcome init = run({"init", "--db", old_});
  ASSERT_EQ(init.status, kDone) << init.err;
  Db db(old_);
  // Tied to the layout init writes now: a new layout version changes this number too.
  EXPECT_EQ(db.rows("PRAGMA user_version"), std::vector<std::string>{"9"});
  // ROLE and BOOKED do not exist in the first layout, so init has to fill them. Both lines carry
  // the code K1, so the code alone cannot tell interest from capital. BOOKED is rounded to the
  // cent (74.55959662295143 becomes 74.56), while VALOR keeps its value and merely prints with 15
  // digits.
  EXPECT_EQ(db.rows("SELECT SEQ, ROLE, BOOKED, VALOR FROM TAB_N ORDER BY SEQ"),
            (std::vector<std::string>{"1|I|20.0|20.0", "2|K|74.56|74.5595966229514"}));
  // CAPITAL went in as 74.55959662295143 and is now the booked amount, in step with TAB_N.
  EXPECT_EQ(db.rows("SELECT INTERES, CAPITAL FROM RESULT"), std::vector<std::string>{"20.0|74.56"});
  // One row each in RRU, MNDC and MSP, and two periods in CPR.
  EXPECT_EQ(db.count("RRU") + db.count("MNDC") + db.count("MSP") + db.count("CPR"), 5);

  // The interest part posted under the capital code is not capital.
  const Outcome next = run({"settle", "--db", old_, "--period", "P2", "--no-progress"});
  ASSERT_EQ(next.status, kDone) << next.err;
  // The old run has ID 1 and the refused settle left none, so this one is 2. The balance is 1000 -
  // 74.56 = 925.44; counting both K1 lines as capital would give 905.44.
  EXPECT_EQ(db.rows("SELECT BALANCE FROM RESULT WHERE RUN_ID = 2"), std::vector<std::string>{"925.44"});
  EXPECT_EQ(run({"init", "--db", old_}).status, kDone) << "init of a database that is up to date";
}

TEST_P(Layout, OtherLayoutsAreRefusedNamingWhatDiffers) {
  struct Case {
    // Serves as trace label and as file name, so it must differ from case to case: a repeated one
    // would run init on a database already altered.
    std::string what;
    std::string sql;
    std::string message;
  };
  // The first case changes only the version number. The other two leave that number as init set
  // it, so the refusal has to come from looking at the tables themselves.
  const std::vector<Case> cases{
      {"newer version", "PRAGMA user_version = 99", "made by a newer pgdta"},
      {"table without its key",
       "DROP TABLE CMP; CREATE TABLE CMP (ID TEXT, Cpto_k TEXT, Cpto_i TEXT, TASA REAL, TIPO_TASA TEXT, "
       "USA_TASA_ADIC TEXT, TASA_ADIC REAL, MONEDAINT TEXT)",
       "table CMP: column ID is not part of its primary key"},
      {"missing column", "ALTER TABLE MSP DROP COLUMN CUOTA", "table MSP has no column CUOTA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir_ / (c.what + ".db")).string();
    ASSERT_EQ(run({"init", "--db", path}).status, kDone);
    Db(path).exec(c.sql);
    // Taken after the alteration, so the comparison below sees only what the two commands did.
    const std::string before = Db(path).dump();
    // The first element spells out its type because the list's element type is deduced from it.
    // Settle runs after init has refused, and must still find the same fault.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"init", "--db", path}, {"settle", "--db", path, "--period", "P1"}}) {
      const Outcome o = run(command);
      EXPECT_EQ(o.status, kBadInput) << command[0] << ": " << o.err;
      EXPECT_NE(o.err.find(c.message), std::string::npos) << command[0] << ": " << o.err;
    }
    EXPECT_EQ(Db(path).dump(), before);
  }
}

// MNDC is the module's table: init makes it again when it was dropped, and
// leaves it alone (unindexed) when it is a view over a table of rates.
TEST_P(Layout, InitMakesAMissingCurrencyTableAndKeepsAViewOfOne) {
  const std::string dropped = (dir_ / "dropped.db").string();
  const std::string viewed = (dir_ / "viewed.db").string();
  for (const std::string& path : {dropped, viewed}) ASSERT_EQ(run({"init", "--db", path}).status, kDone);
  Db(dropped).exec("DROP TABLE MNDC");
  // SQLite drops a table's indexes along with it, so MNDC_ORIGEN_FECHA is gone in both databases
  // before init runs again.
  Db(viewed).exec("DROP TABLE MNDC; CREATE TABLE RATES (FECHA TEXT, VALOR REAL, ORIGEN TEXT); "
                  "INSERT INTO RATES VALUES ('2024-01-01', 9.5, 'UVR'); CREATE VIEW MNDC AS SELECT * FROM RATES");
  for (const std::string& path : {dropped, viewed}) {
    const Outcome init = run({"init", "--db", path});
    EXPECT_EQ(init.status, kDone) << path << ": " << init.err;
  }
  // Ordered by name, MNDC comes before MNDC_ORIGEN_FECHA, hence table and then index.
  EXPECT_EQ(Db(dropped).rows("SELECT type FROM sqlite_master WHERE name IN ('MNDC', 'MNDC_ORIGEN_FECHA') ORDER BY name"),
            (std::vector<std::string>{"table", "index"}));
  // The pattern would also match the index or a table made anew, so a single row shows that init
  // added neither.
  EXPECT_EQ(Db(viewed).rows("SELECT type FROM sqlite_master WHERE name LIKE 'MNDC%'"), std::vector<std::string>{"view"});
  EXPECT_EQ(Db(viewed).rows("SELECT VALOR FROM MNDC"), std::vector<std::string>{"9.5"});
}

PGDTA_ON_SQLITE(Layout);

}  // namespace
}  // namespace pgdta_test
