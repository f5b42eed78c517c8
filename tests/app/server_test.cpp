// What only a server has: programs at once, a lost connection, logins, and
// copying a payroll between the stores.
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

class Server : public App {
 protected:
  // Loans enough that a settle takes a while.
  void add_loans(int count) {
    std::string rows;
    for (int i = 0; i < count; ++i) {
      rows += (i ? "," : "") + std::string("('L") + std::to_string(i) + "', 'E" + std::to_string(i % 97) +
              "', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0)";
    }
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES " + rows + ";INSERT INTO SETTING VALUES ('Msp:DebugPgdta', '', '1');");
  }
  // The program in the background, its statuses to `status_file`.
  std::string background(const std::vector<std::string>& args, const std::string& name,
                         const std::string& env = "") {
    std::string command = env + " " + quoted(PGDTA_PROGRAM);
    for (const std::string& a : args) command += " " + quoted(a);
    const std::string status = (dir_ / (name + ".status")).string();
    command += " >/dev/null 2>" + quoted((dir_ / (name + ".err")).string()) + " </dev/null; echo $? >" +
               quoted(status);
    return command;
  }
  // Every table's rows, keyed, with reals as SQLite writes them.
  static std::string table_rows(Db& db) {
    std::string out;
    for (const char* query :
         {"SELECT * FROM CMP ORDER BY ID", "SELECT * FROM TNM ORDER BY ID", "SELECT * FROM CPR ORDER BY ID",
          "SELECT * FROM MSP ORDER BY N_PRESTAMO", "SELECT * FROM SETTING ORDER BY NAME, CONCEPT",
          "SELECT * FROM RUN ORDER BY ID", "SELECT * FROM TAB_N ORDER BY RUN_ID, SEQ",
          "SELECT * FROM RRU ORDER BY RUN_ID, SEQ", "SELECT * FROM RESULT ORDER BY RUN_ID, N_PRESTAMO"}) {
      out += std::string(query) + "\n";
      for (const std::string& r : db.rows(query)) out += r + "\n";
    }
    return out;
  }
};

// Both wait for the lock in turn: the one that comes second replaces the
// other's run, and the period has exactly one run, whole.
TEST_P(Server, TwoSettlesAtOnceLeaveOneRun) {
  add_loans(3000);
  const std::string a = background({"settle", "--db", db_, "--period", "P1", "--no-progress"}, "a");
  const std::string b = background({"settle", "--db", db_, "--period", "P1", "--no-progress"}, "b");
  ASSERT_EQ(std::system(("(" + a + ") & (" + b + ") & wait").c_str()), 0);
  const int status_a = std::stoi(slurp(dir_ / "a.status"));
  const int status_b = std::stoi(slurp(dir_ / "b.status"));
  EXPECT_TRUE(status_a == kDone || status_a == kBusy) << slurp(dir_ / "a.err");
  EXPECT_TRUE(status_b == kDone || status_b == kBusy) << slurp(dir_ / "b.err");
  EXPECT_TRUE(status_a == kDone || status_b == kDone);
  Db db = open();
  const std::vector<std::string> runs = db.rows("SELECT ID FROM RUN");
  ASSERT_EQ(runs.size(), 1u);
  for (const char* table : {"TAB_N", "RRU", "RESULT"}) {
    EXPECT_EQ(db.rows(std::string("SELECT DISTINCT RUN_ID FROM ") + table), runs) << table;
  }
  EXPECT_EQ(db.count("RESULT"), 3000);
  EXPECT_EQ(db.count("TAB_N"), 6000);
}

// The server ends the run's connection while the run is writing: the
// program fails, and the database is as it was.
TEST_P(Server, LostConnectionKeepsNothing) {
  add_loans(20000);
  const std::string before = open().dump();
  const std::string app = "pgdta_lost_" + std::to_string(getpid());
  std::thread program([&] {
    const std::string command =
        background({"settle", "--db", db_, "--period", "P1", "--no-progress"}, "lost", "PGAPPNAME=" + app);
    std::system(command.c_str());
  });
  Db admin(test_server());
  bool killed = false;
  for (int i = 0; i < 3000 && !killed; ++i) {
    // The run's own connection is the one holding the lock.
    killed = admin.rows("SELECT pg_terminate_backend(a.pid) FROM pg_stat_activity a JOIN pg_locks l ON l.pid = a.pid "
                        "WHERE a.application_name = '" + app + "' AND l.locktype = 'advisory' AND l.granted")
                 .size() == 1;
    if (!killed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  program.join();
  ASSERT_TRUE(killed) << "the run ended before its connection could be ended: " << slurp(dir_ / "lost.err");
  EXPECT_EQ(std::stoi(slurp(dir_ / "lost.status")), kFailure) << slurp(dir_ / "lost.err");
  EXPECT_NE(slurp(dir_ / "lost.err").find("terminat"), std::string::npos) << slurp(dir_ / "lost.err");
  EXPECT_EQ(open().dump(), before);
}

TEST_P(Server, LoginsThatFailSayWhy) {
  const std::string wrong = db_ + "&user=pgdta_password&password=wrong";
  {
    PGconn* probe = PQconnectdb(wrong.c_str());
    const bool refused = PQstatus(probe) != CONNECTION_OK;
    PQfinish(probe);
    if (!refused) GTEST_SKIP() << "the test server lets pgdta_password in without its password";
  }
  Outcome o = settle("P1", {});
  ASSERT_EQ(o.status, kDone) << o.err;
  o = run({"settle", "--db", wrong, "--period", "P1", "--no-progress"});
  EXPECT_EQ(o.status, kFailure);
  EXPECT_NE(o.err.find("cannot connect to database 'pgdta_test'"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("password authentication failed"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("wrong"), std::string::npos) << "the password is never shown: " << o.err;

  o = run({"settle", "--db", db_ + "&dbname=pgdta_no_such_database", "--period", "P1"});
  EXPECT_EQ(o.status, kUsage);
  EXPECT_NE(o.err.find("there is no database 'pgdta_no_such_database'"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("createdb"), std::string::npos) << o.err;
}

// A payroll moves from a file to the server and back without a row changed,
// and goes on there where it stood.
TEST_P(Server, CopyToTheServerAndBackGivesTheSameRows) {
  const std::string file = (dir_ / "office.db").string();
  ASSERT_EQ(run({"demo", "--db", file, "--format", "csv"}).status, kDone);
  // Ties of a currency's date keep their order.
  Db(file).exec("INSERT INTO MNDC VALUES ('2024-01-01', 1.0, 'UVR'), ('2024-01-01', 2.0, 'UVR');");
  const std::string server = another_db("moved");
  const Outcome there = run({"copy", "--from", file, "--to", server});
  ASSERT_EQ(there.status, kDone) << there.err;
  EXPECT_NE(there.out.find("copied"), std::string::npos) << there.out;
  const std::string back = (dir_ / "back.db").string();
  const Outcome home = run({"copy", "--from", server, "--to", back});
  ASSERT_EQ(home.status, kDone) << home.err;

  Db original(file);
  Db moved(server);
  Db returned(back);
  const std::string rows = table_rows(original);
  EXPECT_EQ(table_rows(moved), rows);
  EXPECT_EQ(table_rows(returned), rows);
  const char* currency = "SELECT FECHA, VALOR, ORIGEN FROM MNDC ORDER BY ORIGEN, FECHA";
  EXPECT_EQ(moved.rows(std::string(currency) + ", ENTRY"), original.rows(std::string(currency) + ", rowid"));
  EXPECT_EQ(returned.rows(std::string(currency) + ", rowid"), original.rows(std::string(currency) + ", rowid"));

  // New runs are numbered after the copied ones (the ordinary run keeps the
  // period's run of type "C").
  const Outcome settled = run({"settle", "--db", server, "--period", "2024-02-15", "--no-progress"});
  ASSERT_EQ(settled.status, kDone) << settled.err;
  EXPECT_EQ(moved.rows("SELECT ID FROM RUN ORDER BY ID"), (std::vector<std::string>{"1", "2", "3"}));
}

// Nothing is written when the target holds rows, or when a value of the
// file has no place in the server's typed columns.
TEST_P(Server, CopyIsCheckedBeforeItWrites) {
  const std::string file = (dir_ / "office.db").string();
  ASSERT_EQ(run({"init", "--db", file}).status, kDone);
  Db(file).exec("INSERT INTO TNM VALUES ('M', 30), ('Q', 'fifteen');"
                "INSERT INTO MSP (N_PRESTAMO, MONTO, Plazo) VALUES ('L1', 10.0, 2.5), ('L2', 10.0, 1e20);");
  const std::string server = another_db("typed");
  ASSERT_EQ(run({"init", "--db", server}).status, kDone);
  Outcome o = run({"copy", "--from", file, "--to", server});
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.err.find("TNM 'Q': DIAS_PERIODO = 'fifteen' is not a number"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("MSP 'L1': Plazo = 2.5 is not a whole number"), std::string::npos) << o.err;
  // A real is shown as every other message shows it, with its decimal point.
  EXPECT_NE(o.err.find("MSP 'L2': Plazo = 1.0e+20 is not a whole number"), std::string::npos) << o.err;
  EXPECT_EQ(open(server).count("TNM"), 0);

  // The fixture's database has rows.
  Db(file).exec("DELETE FROM TNM WHERE ID = 'Q'; UPDATE MSP SET Plazo = 2;");
  o = run({"copy", "--from", file, "--to", db_});
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.err.find("TNM: 1 rows are there already"), std::string::npos) << o.err;
  EXPECT_EQ(open().count("MSP"), 0);
}

// A copy reads its rows a batch at a time, twice: a value far down a table
// is named by its row and nothing is written; many rows all arrive, in order.
TEST_P(Server, CopyOfManyRowsChecksThemAllAndKeepsEveryOne) {
  const std::string file = (dir_ / "office.db").string();
  ASSERT_EQ(run({"init", "--db", file}).status, kDone);
  Db(file).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                "INSERT INTO MNDC (FECHA, VALOR, ORIGEN) SELECT date('2000-01-01', '+' || i || ' days'), i * 1.5, "
                "'USD' FROM n; UPDATE MNDC SET VALOR = 'x' WHERE rowid = 9000;");
  const std::string server = another_db("batches");
  ASSERT_EQ(run({"init", "--db", server}).status, kDone);
  Outcome o = run({"copy", "--from", file, "--to", server});
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.err.find("MNDC 'row 9000': VALOR = 'x' is not a number"), std::string::npos) << o.err;
  EXPECT_EQ(open(server).count("MNDC"), 0);

  Db(file).exec("UPDATE MNDC SET VALOR = 4.25 WHERE rowid = 9000;");
  o = run({"copy", "--from", file, "--to", server});
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_EQ(open(server).count("MNDC"), 10000);
  const std::string currency = "SELECT FECHA, VALOR, ORIGEN FROM MNDC ORDER BY ";
  EXPECT_EQ(Db(server).rows(currency + "ENTRY"), Db(file).rows(currency + "rowid"));
}

TEST_P(Server, InitMakesTheSchemaNamed) {
  const std::string schema = "pgdta_t" + std::to_string(getpid()) + "_named";
  schemas_.push_back(schema);
  const Outcome o = run({"init", "--db", test_server(), "--schema", schema});
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_NE(o.out.find("schema '" + schema + "': tables ready"), std::string::npos) << o.out;
  EXPECT_EQ(open(in_schema(schema)).count("MSP"), 0);
  // Its key texts compare without trailing blanks.
  Db db = open(in_schema(schema));
  db.exec("INSERT INTO TNM VALUES ('M ', 30)");
  EXPECT_EQ(db.rows("SELECT DIAS_PERIODO FROM TNM WHERE ID = 'M'"), std::vector<std::string>{"30.0"});
}

INSTANTIATE_TEST_SUITE_P(Stores, Server, ::testing::Values(Store::postgresql), store_name);

}  // namespace
}  // namespace pgdta_test
