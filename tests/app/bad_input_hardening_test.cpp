// What hostile or broken input must not do: an import must not cast a number
// that does not fit, a refused copy must not touch its target, a document
// must stay well formed whatever text the tables hold, and what the read-only
// commands show must not wait for, or see half of, another program's write.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;

class Hardening : public App {
 protected:
  // A loan whose key a document would break if written as it comes.
  static constexpr const char* kKey = "P\"1,x";

  void add_loan() {
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA) VALUES ('P\"1,x', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0)");
  }

  // An SQLite file of the current layout, whatever the test's store.
  std::string sqlite_file(const std::string& name) {
    const std::string file = (dir_ / name).string();
    const Outcome init = run({"init", "--db", file});
    EXPECT_EQ(init.status, kDone) << init.err;
    return file;
  }
};

// Numbers a whole-number column of the server cannot hold are named as what
// they are, never cast; on SQLite the checks name them as they are stored.
TEST_P(Hardening, ImportRefusesNumbersNoWholeNumberColumnHolds) {
  struct Case {
    const char* plazo;
    const char* on_server;  // what the server's import says of it
  };
  const Case cases[] = {
      {"1e30", "f.csv line 2: Plazo = '1e30' is outside the range of whole numbers"},
      {"-1e19", "f.csv line 2: Plazo = '-1e19' is outside the range of whole numbers"},
      {"9223372036854775808", "f.csv line 2: Plazo = '9223372036854775808' is outside the range of whole numbers"},
      {"inf", "f.csv line 2: Plazo = 'inf' is not a finite number"},
      {"-inf", "f.csv line 2: Plazo = '-inf' is not a finite number"},
      {"NaN", "f.csv line 2: Plazo = 'NaN' is not a finite number"},
      {"1e999", "f.csv line 2: Plazo = '1e999' is not a finite number"},
  };
  const std::string before = open().dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plazo);
    const std::string file =
        write("f.csv", std::string("N_PRESTAMO,CMP_ID,MONTO,F_INICIO,Plazo,Amortizacion\nL9,FIX,1000,2024-01-01,") +
                           c.plazo + ",30\n");
    const Outcome o = run({"import", "--db", db_, "--table", "MSP", file});
    EXPECT_EQ(o.status, kBadInput) << o.err;
    EXPECT_NE(o.err.find(server() ? c.on_server : "f.csv line 2: Plazo = "), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("9223372036854775808 is"), std::string::npos) << o.err;
    EXPECT_EQ(open().dump(), before);
  }
  // A whole number written as a real still goes in.
  const std::string file =
      write("f.csv", "N_PRESTAMO,CMP_ID,MONTO,F_INICIO,Plazo,Amortizacion\nL9,FIX,1000,2024-01-01,3.6e2,30\n");
  const Outcome o = run({"import", "--db", db_, "--table", "MSP", file});
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_EQ(open().rows("SELECT Plazo FROM MSP WHERE N_PRESTAMO = 'L9'"), std::vector<std::string>{"360"});
}

// A copy that is refused leaves no target behind where there was none, and
// does not bring an older target's layout up to date.
TEST_P(Hardening, RefusedCopyLeavesItsTargetAsItWas) {
  const std::string source = sqlite_file("source.db");
  Db(source).exec("INSERT INTO TNM VALUES ('M', 30), ('B', x'00ff')");
  const std::string absent = another_db("absent");
  Outcome o = run({"copy", "--from", source, "--to", absent});
  EXPECT_EQ(o.status, kBadInput) << o.err;
  EXPECT_NE(o.err.find("TNM 'B': DIAS_PERIODO = a blob of 2 bytes is a blob"), std::string::npos) << o.err;
  if (server()) {
    EXPECT_EQ(open(absent).rows("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()"),
              std::vector<std::string>{"0"});
  } else {
    EXPECT_FALSE(fs::exists(absent));
  }

  // A target of layout version 3 that holds rows.
  const std::string older = fresh_db("older");
  Db(older).exec(std::string("INSERT INTO TNM VALUES ('Q', 15);"
                             "ALTER TABLE MSP DROP COLUMN TNM_ID; ALTER TABLE RUN DROP COLUMN DECIMALS;"
                             "ALTER TABLE RUN DROP COLUMN SKIPPED; ALTER TABLE RUN DROP COLUMN NOTE;") +
                 (server() ? "UPDATE PGDTA_LAYOUT SET VERSION = 3" : "PRAGMA user_version = 3"));
  const std::string before = open(older).dump();
  Db(source).exec("DELETE FROM TNM WHERE ID = 'B'");
  o = run({"copy", "--from", source, "--to", older});
  EXPECT_EQ(o.status, kBadInput) << o.err;
  EXPECT_NE(o.err.find("TNM: 1 rows are there already"), std::string::npos) << o.err;
  EXPECT_EQ(open(older).dump(), before);
  const Outcome still_older = run({"loans", "--db", older});
  EXPECT_EQ(still_older.status, kBadInput) << still_older.err;
  EXPECT_NE(still_older.err.find("layout version 3, older than"), std::string::npos) << still_older.err;

  // Once nothing is wrong the copy makes its target.
  o = run({"copy", "--from", source, "--to", absent});
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_EQ(open(absent).rows("SELECT ID FROM TNM"), std::vector<std::string>{"M"});
}

// Keys and texts with commas and quotes stay one field of CSV and one string
// of JSON.
TEST_P(Hardening, DocumentsStayWellFormedWhateverTheTextsHold) {
  add_loan();
  const std::vector<std::string> payoff{"schedule", "--db", db_, "--loan", kKey, "--payoff", "2024-03-31",
                                        "--format"};
  std::vector<std::string> args = payoff;
  args.push_back("csv");
  Outcome o = run(args);
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_EQ(o.out.substr(o.out.find('\n') + 1, 9), "\"P\"\"1,x\",") << o.out;
  args = payoff;
  args.push_back("json");
  o = run(args);
  ASSERT_EQ(o.status, kDone) << o.err;
  const nlohmann::json doc = nlohmann::json::parse(o.out);
  EXPECT_EQ(doc.at("loan"), kKey);
  EXPECT_EQ(doc.at("after_period_end"), "2024-03-31");

  // The times of a run are texts of its table.
  ASSERT_EQ(settle("P1").status, kDone);
  sql("UPDATE RUN SET SETTLED_AT = 'x,\"y'");
  o = run({"periods", "--db", db_, "--format", "csv"});
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_NE(o.out.find(",\"x,\"\"y\","), std::string::npos) << o.out;
}

// Another program's write under way neither holds up a command that only
// reads nor shows through: each reads what was committed.
TEST_P(Hardening, ReadOnlyCommandsReadWhileAnotherProgramWrites) {
  add_loan();
  ASSERT_EQ(settle("P1").status, kDone);
  Db writer = open();
  writer.hold_write_lock();
  writer.exec("UPDATE MSP SET MONTO = 5000 WHERE N_PRESTAMO = 'P\"1,x'");
  const std::vector<std::vector<std::string>> commands{
      {"loans", "--db", db_, "--format", "json"},
      {"statement", "--db", db_, "--loan", kKey, "--format", "json"},
      {"periods", "--db", db_, "--format", "json"},
      {"export", "--db", db_, "--table", "MSP"},
      {"schedule", "--db", db_, "--loan", kKey, "--payoff", "2024-03-31", "--format", "json"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    const Outcome o = run(command);
    EXPECT_EQ(o.status, kDone) << o.err;
    EXPECT_EQ(o.out.find("5000"), std::string::npos) << o.out;
  }
  writer.release();
}

PGDTA_ON_BOTH_STORES(Hardening);

}  // namespace
