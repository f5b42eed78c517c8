// Faults around a run: another program reading all the while, a disk that
// fills up.
#include <chrono>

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

}  // namespace
