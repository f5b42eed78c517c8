// pgdta check: every check of a settle, every problem listed, nothing written.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <cstdio>
#include <iterator>
#include <string>

#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;

std::string two_places(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Check : public App {
 protected:
  Outcome check(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"check", "--db", db_};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
};

TEST_P(Check, SoundDatabaseWouldSettle) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  ASSERT_EQ(settle("P1").status, kDone);  // an unclosed run, which a settle would replace
  const std::string before = bytes_of(db_);
  const Outcome o = check({"--period", "P1"});
  EXPECT_EQ(o.status, kDone) << o.out << o.err;
  EXPECT_NE(o.out.find("settle would start"), std::string::npos) << o.out;
  EXPECT_EQ(bytes_of(db_), before);
  EXPECT_FALSE(fs::exists(db_ + "-journal"));
}

// Every problem of every kind in one list, where a settle stops at the first
// refusal.
TEST_P(Check, ListsEveryProblem) {
  sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29');"
      "INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', '', 0, 'USD');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 100.0);");
  ASSERT_EQ(settle("P1").status, kDone);
  ASSERT_EQ(run({"close", "--db", db_, "--period", "P1"}).status, kDone);
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('B1', 'E2', 'CUR', -5, NULL, 0, 30, 0, -1, NULL, 0);"
      "ALTER TABLE MNDC RENAME COLUMN VALOR TO RATE;");
  const std::string before = bytes_of(db_);

  const Outcome closed = check({"--period", "P1"});
  EXPECT_EQ(closed.status, kBadInput);
  for (const char* e : {"period 'P1' has a closed run", "MSP 'B1': MONTO = -5.0 must not be negative",
                        "MSP 'B1': F_INICIO = NULL is missing", "MSP 'B1': Plazo = 0 must be greater than 0",
                        "MSP 'B1': PLAZO_DEDUC = -1 must not be negative", "MNDC: VALOR is missing", "5 problems"}) {
    EXPECT_NE(closed.out.find(e), std::string::npos) << e << "\n" << closed.out;
  }
  // Without a period: the periods still open, here P2 alone.
  const Outcome open_ones = check();
  EXPECT_EQ(open_ones.status, kBadInput);
  EXPECT_NE(open_ones.out.find("period 'P2' checked"), std::string::npos) << open_ones.out;
  EXPECT_EQ(open_ones.out.find("period 'P1'"), std::string::npos) << open_ones.out;
  EXPECT_NE(open_ones.out.find("MNDC: VALOR is missing"), std::string::npos) << open_ones.out;
  EXPECT_EQ(bytes_of(db_), before);

  EXPECT_EQ(check({"--period", "P9"}).status, kBadInput);
  EXPECT_NE(check({"--period", "P9"}).out.find("no period 'P9'"), std::string::npos);
}

// A refused re-settle is found as a settle would find it: after the undo of
// the period's run, which the check rolls back.
TEST_P(Check, RefusedResettle) {
  sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-03-01');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  ASSERT_EQ(settle("P1", {"--type", "C"}).status, kDone);
  ASSERT_EQ(settle("P2", {"--type", "C"}).status, kDone);
  EXPECT_EQ(check({"--period", "P2"}).status, kDone);
  // Check looks at an ordinary settle, which replaces only an ordinary run.
  sql("UPDATE RUN SET RUN_TYPE = '' WHERE ID = 1");
  const std::string before = open().dump();
  const Outcome o = check({"--period", "P1"});
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.out.find("run 2 of period 'P2' has since rewritten loan 'L1'"), std::string::npos) << o.out;
  EXPECT_EQ(open().dump(), before);
}

TEST_P(Check, MissingTables) {
  sql("DROP TABLE RESULT");
  const Outcome o = check();
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.out.find("no table RESULT"), std::string::npos) << o.out;
}

// The booked capital kept per loan is checked against the postings: any
// difference is damage, naming the loan, the kept and the recomputed sums;
// init, import --all and copy compute it anew from the postings.
TEST_P(Check, KeptCapitalThatIsNotThePostingsIsDamage) {
  sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 100.0), "
      "('L2', 'E2', 'FIX', 500.0, '2024-01-01', 360, 30, 0, 0, NULL, 50.0);");
  ASSERT_EQ(settle("P1").status, kDone);
  ASSERT_EQ(run({"close", "--db", db_, "--period", "P1"}).status, kDone);
  const auto kept = [&] { return open().rows("SELECT rtrim(N_PRESTAMO), BOOKED FROM CLOSED_CAPITAL ORDER BY 1"); };
  const std::vector<std::string> sound = kept();
  ASSERT_EQ(sound.size(), 2u);
  ASSERT_EQ(check().status, kDone) << check().out;
  const std::string capital = two_places(std::stod(sound[0].substr(sound[0].find('|') + 1)));
  const std::string plus_one = two_places(std::stod(capital) + 1);
  const std::string less_a_cent = two_places(std::stod(capital) - 0.01);

  struct Case {
    const char* what;
    const char* damage;
    std::string kept;
    std::string recomputed;
  };
  const Case cases[] = {
      {"kept sum changed", "UPDATE CLOSED_CAPITAL SET BOOKED = BOOKED + 1 WHERE N_PRESTAMO = 'L1'", plus_one, capital},
      {"kept row lost", "DELETE FROM CLOSED_CAPITAL WHERE N_PRESTAMO = 'L1'", "none", capital},
      {"posting changed by hand", "UPDATE TAB_N SET BOOKED = BOOKED - 0.01 WHERE N_PRESTAMO = 'L1' AND ROLE = 'K'",
       capital, less_a_cent},
  };
  const char* const repairs[] = {"init", "import --all", "copy"};
  int copies = 0;
  for (const Case& c : cases) {
    for (const char* repair : repairs) {
      SCOPED_TRACE(std::string(c.what) + ", then " + repair);
      const std::string posting = open().rows("SELECT BOOKED FROM TAB_N WHERE N_PRESTAMO = 'L1' AND ROLE = 'K'")[0];
      sql(c.damage);
      const Outcome o = check();
      EXPECT_EQ(o.status, kDamaged) << o.out << o.err;
      EXPECT_NE(o.out.find("loan 'L1': the booked capital of its closed runs is kept as " + c.kept +
                           " in CLOSED_CAPITAL, but its postings add up to " + c.recomputed),
                std::string::npos)
          << o.out;
      EXPECT_EQ(o.out.find("loan 'L2'"), std::string::npos) << o.out;

      std::string repaired = db_;
      if (std::string(repair) == "init") {
        ASSERT_EQ(run({"init", "--db", db_}).status, kDone);
      } else if (std::string(repair) == "import --all") {
        const std::string folder = (dir_ / ("whole" + std::to_string(++copies))).string();
        ASSERT_EQ(run({"export", "--db", db_, "--all", folder}).status, kDone);
        repaired = fresh_db("imported" + std::to_string(copies));
        const Outcome i = run({"import", "--all", folder, "--db", repaired});
        ASSERT_EQ(i.status, kDone) << i.err;
      } else {
        repaired = fresh_db("repaired" + std::to_string(++copies));
        const Outcome copied = run({"copy", "--from", db_, "--to", repaired});
        ASSERT_EQ(copied.status, kDone) << copied.err;
      }
      const Outcome after = run({"check", "--db", repaired});
      EXPECT_EQ(after.status, kDone) << after.out << after.err;
      // The kept sum is the postings' again, whichever was changed.
      const std::vector<std::string> now = open(repaired).rows(
          "SELECT rtrim(N_PRESTAMO), BOOKED FROM CLOSED_CAPITAL ORDER BY 1");
      EXPECT_EQ(now[0], "L1|" + open(repaired).rows("SELECT sum(BOOKED) FROM TAB_N WHERE N_PRESTAMO = 'L1' "
                                                     "AND ROLE = 'K'")[0]);
      EXPECT_EQ(now[1], sound[1]);
      sql("UPDATE TAB_N SET BOOKED = " + posting + " WHERE N_PRESTAMO = 'L1' AND ROLE = 'K'" +
          kKeptCapitalFromPostings);
    }
  }
}

PGDTA_ON_BOTH_STORES(Check);

// A program killed in the middle of a write that had spilled pages into the
// file leaves it whole only together with its journal. Check names the
// journal and does not open the file, which would play the journal back.
class CheckAfterCrash : public Check {};

TEST_P(CheckAfterCrash, NamesTheHotJournalAndWritesNothing) {
  generate(2000);
  const std::string sum = "SELECT sum(CUOTA) FROM MSP";
  const std::vector<std::string> before = open().rows(sum);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(db_.c_str(), &db);
    sqlite3_exec(db, "PRAGMA cache_size = 10; BEGIN; UPDATE MSP SET CUOTA = CUOTA + 1000;", nullptr, nullptr, nullptr);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(fs::exists(db_ + "-journal"));
  const std::string file = bytes_of(db_);
  const std::string journal = bytes_of(db_ + "-journal");

  const Outcome o = check();
  EXPECT_EQ(o.status, kDamaged) << o.out << o.err;
  EXPECT_NE(o.out.find(db_ + "-journal beside " + db_), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("do not copy or delete the -journal file; open the database once with pgdta to roll it back"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(bytes_of(db_), file);
  EXPECT_EQ(bytes_of(db_ + "-journal"), journal);

  // As the message says: once opened, the file is whole on its own.
  ASSERT_EQ(run({"periods", "--db", db_}).status, kDone);
  const Outcome again = check();
  EXPECT_EQ(again.status, kDone) << again.out << again.err;
  EXPECT_EQ(again.out.find("-journal"), std::string::npos) << again.out;
  EXPECT_EQ(open().rows(sum), before);
}

// The journal of a write still going on, which has spilled pages too, is
// not one left by a crash.
TEST_P(CheckAfterCrash, JournalOfAWriterAtWorkIsNotNamed) {
  generate(2000);
  Db writer = open();
  writer.exec("PRAGMA cache_size = 10; BEGIN; UPDATE MSP SET CUOTA = CUOTA + 1000;");
  ASSERT_TRUE(fs::exists(db_ + "-journal"));
  // Check waits for the writer, as a settle would.
  const Outcome o = check({"--busy-timeout", "100"});
  EXPECT_EQ(o.status, kBusy) << o.out << o.err;
  EXPECT_EQ((o.out + o.err).find("-journal"), std::string::npos) << o.out << o.err;
  writer.exec("ROLLBACK");
}

PGDTA_ON_SQLITE(CheckAfterCrash);

}  // namespace
