// A damaged database file is found before a run: settle and close refuse it
// with a status of their own, and say what to do.
#include <fstream>
#include <iterator>

#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;

class Damage : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', '', 0, 'USD');"
        "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);"
        "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L2', 'E2', 'CUR', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);"
        "INSERT INTO MNDC VALUES ('2024-01-01', 24.0, 'USD');"
        // a table no run reads
        "CREATE TABLE NOTES (TEXT TEXT); INSERT INTO NOTES VALUES ('a note');");
  }

  // Overwrites the root page of `name` with zeros, as a failing disk might.
  void zero_root_page(const std::string& name) {
    std::int64_t root = 0;
    std::int64_t page_size = 0;
    {
      Db db = open();
      root = static_cast<std::int64_t>(db.real("SELECT rootpage FROM sqlite_schema WHERE name = '" + name + "'"));
      page_size = static_cast<std::int64_t>(db.real("PRAGMA page_size"));
    }
    std::fstream f(db_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((root - 1) * page_size);
    const std::string zeros(static_cast<std::size_t>(page_size), '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }

  std::string bytes_of_file() {
    std::ifstream in(db_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void expect_damaged(const Outcome& o, const std::string& text) {
    EXPECT_EQ(o.status, kDamaged) << o.out << o.err;
    for (const char* part : {"is damaged", "Restore", "from a backup", "pgdta check --db"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
  }
};

// Zeroed, the currency table read as empty and the loan went without its rate.
TEST_P(Damage, ZeroedCurrencyTableStopsSettleCloseAndCheck) {
  ASSERT_EQ(settle("P1").status, kDone);
  zero_root_page("MNDC");
  const Outcome settled = settle("P1");
  expect_damaged(settled, settled.err);
  EXPECT_NE(settled.err.find("Page "), std::string::npos) << settled.err;
  const Outcome closed = run({"close", "--db", db_, "--period", "P1"});
  expect_damaged(closed, closed.err);
  const Outcome checked = run({"check", "--db", db_});
  expect_damaged(checked, checked.out);
  EXPECT_EQ(open().rows("SELECT ID, CLOSED FROM RUN"), std::vector<std::string>{"1|0"});
}

// Settle checks the tables a run reads; damage to a table that no run reads
// is left to the whole file's check, which close and check make.
TEST_P(Damage, TheCheckCanBeSkipped) {
  ASSERT_EQ(settle("P1").status, kDone);
  zero_root_page("NOTES");
  const Outcome settled = settle("P1");
  EXPECT_EQ(settled.status, kDone) << settled.err;
  const Outcome unchecked = settle("P1", {"--no-integrity-check"});
  EXPECT_EQ(unchecked.status, kDone) << unchecked.err;

  const Outcome checked = run({"check", "--db", db_});
  expect_damaged(checked, checked.out);
  const Outcome close_checked = run({"close", "--db", db_, "--period", "P1"});
  expect_damaged(close_checked, close_checked.err);
  const Outcome close_unchecked = run({"close", "--db", db_, "--period", "P1", "--no-integrity-check"});
  EXPECT_EQ(close_unchecked.status, kDone) << close_unchecked.err;
}

// Damage to any table a settle reads that does not grow with the history, or
// to one of its indexes, is found by the check before the run, which names
// the page and writes nothing; a currency view's table too.
TEST_P(Damage, ATableTheSettleReadsIsCheckedBeforeIt) {
  ASSERT_EQ(settle("P1").status, kDone);
  ASSERT_EQ(run({"close", "--db", db_, "--period", "P1"}).status, kDone);
  sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29')");
  const std::string sound = (dir_ / "sound.db").string();
  fs::copy_file(db_, sound);
  const std::string as_view = (dir_ / "as_view.db").string();
  fs::copy_file(db_, as_view);
  Db(as_view).exec("ALTER TABLE MNDC RENAME TO RATES; CREATE VIEW MNDC AS SELECT FECHA, VALOR, ORIGEN FROM RATES;");
  struct Case {
    const char* table;
    const std::string* database;
  };
  const Case cases[] = {
      {"MSP", &sound},     {"MSP_EMPLEADO", &sound}, {"CMP", &sound},        {"TNM", &sound},
      {"CPR", &sound},     {"MNDC", &sound},         {"MNDC_ORIGEN_FECHA", &sound}, {"SETTING", &sound},
      {"RUN", &sound},     {"EVT", &sound},          {"DEDUCTIBLE", &sound}, {"CLOSED_CAPITAL", &sound},
      {"RATES", &as_view},
  };
  const std::string kept = db_;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + (c.database == &as_view ? " under the view MNDC" : ""));
    db_ = (dir_ / "damaged.db").string();
    fs::copy_file(*c.database, db_, fs::copy_options::overwrite_existing);
    zero_root_page(c.table);
    const std::string before = bytes_of_file();
    const Outcome settled = settle("P2");
    expect_damaged(settled, settled.err);
    EXPECT_NE(settled.err.find("Page "), std::string::npos) << settled.err;
    EXPECT_EQ(settled.err.find("while settling loan"), std::string::npos) << settled.err;
    EXPECT_TRUE(bytes_of_file() == before) << "the settle wrote to the file";
  }
  db_ = kept;
}

// Unchecked, a fault that SQLite meets during the run counts as damage too.
TEST_P(Damage, FaultMetDuringAnUncheckedRun) {
  zero_root_page("MNDC_ORIGEN_FECHA");
  const std::string before = bytes_of_file();
  const Outcome o = settle("P1", {"--no-integrity-check"});
  expect_damaged(o, o.err);
  EXPECT_EQ(bytes_of_file(), before);
}

// The same, met by the module's own request: the view's last column reads a
// damaged table.
TEST_P(Damage, FaultMetByTheModulesRequest) {
  sql("ALTER TABLE MNDC RENAME TO RATES;"
      "CREATE VIEW MNDC AS SELECT FECHA, VALOR, ORIGEN, (SELECT count(*) FROM NOTES) AS N FROM RATES;");
  zero_root_page("NOTES");
  const std::string before = bytes_of_file();
  const Outcome o = settle("P1", {"--no-integrity-check"});
  expect_damaged(o, o.err);
  EXPECT_NE(o.err.find("while settling loan 'L2'"), std::string::npos) << o.err;
  EXPECT_EQ(bytes_of_file(), before);
}

// Damage to a table that grows with every run, or to the postings' index,
// refuses the run with nothing written, and check names the page.
TEST_P(Damage, AHistoryTableIsCheckedAsTheRunReadsIt) {
  ASSERT_EQ(settle("P1").status, kDone);
  ASSERT_EQ(run({"close", "--db", db_, "--period", "P1"}).status, kDone);
  sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29')");
  for (const char* name : {"TAB_N", "TAB_N_RUN_LOAN", "RESULT"}) {
    SCOPED_TRACE(name);
    const std::string copy = (dir_ / "history.db").string();
    fs::copy_file(db_, copy, fs::copy_options::overwrite_existing);
    const std::string kept = db_;
    db_ = copy;
    zero_root_page(name);
    const std::string before = bytes_of_file();
    const Outcome settled = settle("P2");
    expect_damaged(settled, settled.err);
    EXPECT_EQ(bytes_of_file(), before);
    const Outcome checked = run({"check", "--db", db_});
    expect_damaged(checked, checked.out);
    EXPECT_NE(checked.out.find("Page "), std::string::npos) << checked.out;
    db_ = kept;
  }
}

// A file that is no database at all.
TEST_P(Damage, NotADatabase) {
  std::ofstream(db_, std::ios::trunc) << std::string(8192, 'x');
  const Outcome o = settle("P1");
  expect_damaged(o, o.err);
}

// Every command names the file that is damaged, the source of a copy too
// (a copy's target used to be named, a read command's file not at all).
TEST_P(Damage, TheMessageNamesTheDamagedFile) {
  const std::string good = fresh_db("good.db");
  const std::string none = (dir_ / "none.db").string();
  std::ofstream(db_, std::ios::trunc) << std::string(8192, 'x');
  const std::vector<std::vector<std::string>> commands{
      {"loans", "--db", db_},
      {"periods", "--db", db_},
      {"statement", "--db", db_, "--loan", "L1"},
      {"export", "--db", db_, "--table", "MSP"},
      {"trace", "--db", db_},
      {"reopen", "--db", db_, "--period", "P1"},
      {"copy", "--from", db_, "--to", none},
      {"copy", "--from", good, "--to", db_},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[2]);
    const Outcome o = run(command);
    expect_damaged(o, o.err);
    EXPECT_NE(o.err.find("the database " + db_ + " is damaged"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("'sqlite3 " + db_ + " .recover"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("the database the database"), std::string::npos) << o.err;
  }
  EXPECT_FALSE(fs::exists(none));
}

PGDTA_ON_SQLITE(Damage);

}  // namespace
