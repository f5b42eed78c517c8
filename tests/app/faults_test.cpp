// Faults around a run: another program reading all the while, a disk that
// fills up.
#include <chrono>
#include <thread>

#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;
using namespace std::chrono_literals;

// A run that outgrows SQLite's page cache: the trace lines alone take
// several megabytes.
class LargeRun : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    generate(4000);
    sql("INSERT INTO SETTING VALUES ('Msp:DebugPgdta', '', '1');");
  }
};

// A reader does not stall the run: it waits for the reader once, at the end,
// for the busy timeout, then gives up with status 5 and keeps nothing.
TEST_P(LargeRun, HeldReaderEndsTheRunWithBusy) {
  const std::string before = open().dump();
  Db reader = open();
  reader.exec("BEGIN; SELECT count(*) FROM MSP;");
  Launch watchdog;
  watchdog.kill_at = 60s;  // only so that a stalled run cannot hang the suite
  const Outcome o = run({"settle", "--db", db_, "--period", "P1", "--no-progress", "--format", "csv",
                         "--busy-timeout", "500"},
                        watchdog);
  EXPECT_FALSE(o.killed) << "the run was still waiting";
  EXPECT_EQ(o.status, kBusy) << o.err;
  EXPECT_NE(o.err.find("locked by another program"), std::string::npos) << o.err;
  reader.exec("COMMIT");
  EXPECT_EQ(open().dump(), before);
}

// A disk that fills up half-way through writing the run: the file alone is
// whole afterwards, without the journal beside it.
TEST_P(LargeRun, FullDiskLeavesTheFileWhole) {
  const std::string before = open().dump();
  Launch small_disk;
  small_disk.file_size_limit = fs::file_size(db_) + 256 * 1024;
  const Outcome o = run({"settle", "--db", db_, "--period", "P1", "--no-progress", "--format", "csv"}, small_disk);
  EXPECT_EQ(o.status, kFailure) << o.err;

  const std::string alone = (dir_ / "alone.db").string();
  fs::copy_file(db_, alone);
  Db copy(alone);
  EXPECT_EQ(copy.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(copy.dump(), before);
}

PGDTA_ON_SQLITE(LargeRun);

// A run that outgrows SQLite's page cache many times over, which writes pages
// to the file before its end.
class OverflowingRun : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    generate(60000);
    sql("INSERT INTO SETTING VALUES ('Msp:DebugPgdta', '', '1');");
  }
};

// Each page the full cache would write waits for no reader, or the run would
// wait the busy timeout again and again: it waits once, at its end.
TEST_P(OverflowingRun, HeldReaderStallsNoPageItWrites) {
  const std::string before = open().dump();
  Db reader = open();
  reader.exec("BEGIN; SELECT count(*) FROM MSP;");
  Launch watchdog;
  watchdog.kill_at = 240s;  // only so that a stalled run cannot hang the suite (slow under tsan)
  const Outcome o = run({"settle", "--db", db_, "--period", "P1", "--no-progress", "--format", "csv",
                         "--busy-timeout", "2000"},
                        watchdog);
  EXPECT_FALSE(o.killed) << "the run was still waiting";
  EXPECT_EQ(o.status, kBusy) << o.err;
  reader.exec("COMMIT");
  EXPECT_EQ(open().dump(), before);
  EXPECT_EQ(open().rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

PGDTA_ON_SQLITE(OverflowingRun);

// Another program holding the exclusive lock (a writer committing, or one
// whose cache has spilled) keeps even the schema from being read: the
// connection's first statement waits for it as every other does.
class ExclusiveHolder : public App {};

TEST_P(ExclusiveHolder, CommandWaitsForTheLockThenSucceeds) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0);");
  Db holder = open();
  holder.exec("BEGIN EXCLUSIVE; UPDATE MSP SET CUOTA = CUOTA;");
  std::thread release([&holder] {
    std::this_thread::sleep_for(2s);
    holder.exec("COMMIT");
  });
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = settle("P1", {"--busy-timeout", "8000"});
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  EXPECT_EQ(o.status, kDone) << o.err;
  EXPECT_GE(waited, 1500ms) << "the command did not wait for the lock";
  EXPECT_EQ(open().rows("SELECT count(*) FROM TAB_N"), std::vector<std::string>{"2"});
}

PGDTA_ON_SQLITE(ExclusiveHolder);

}  // namespace
