// A command that writes, cut short: by SIGINT or SIGTERM, by a standard
// output that cannot take the report, by another program that holds the
// database when the run is to be committed. Nothing of the run is kept, and
// nothing is left behind.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;
using namespace std::chrono_literals;

class CutShort : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fill();
    before_ = open().dump();
    // The report's temporary file goes here.
    tmp_ = dir_ / "tmp";
    fs::create_directory(tmp_);
    if (const char* was = std::getenv("TMPDIR")) tmpdir_was_ = was;
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (tmpdir_was_) {
      setenv("TMPDIR", tmpdir_was_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    App::TearDown();
  }
  virtual void fill() { generate(300); }

  Outcome settle_with(const Launch& launch, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"settle", "--db", db_, "--period", "P1", "--no-progress", "--format", "csv"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args, launch);
  }

  // The database as before the run, no temporary file left; an SQLite file
  // whole on its own, with no journal beside it (looked at before the file
  // is opened, which would play a journal back).
  void expect_nothing_kept() {
    if (!server()) {
      EXPECT_FALSE(fs::exists(db_ + "-journal"));
      const std::string alone = (dir_ / "alone.db").string();
      fs::copy_file(db_, alone, fs::copy_options::overwrite_existing);
      Db copy(alone);
      EXPECT_EQ(copy.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
      EXPECT_EQ(copy.dump(), before_);
    }
    EXPECT_EQ(open().dump(), before_);
    EXPECT_TRUE(fs::is_empty(tmp_));
  }

  std::string before_;
  fs::path tmp_;
  std::optional<std::string> tmpdir_was_;
};

// A run that takes a second or more (its trace lines alone are tens of
// megabytes): a signal sent a quarter of the way through, by the time a dry
// run of it took, finds it under way.
class LongRun : public CutShort {
 protected:
  void fill() override {
    generate(40000);
    sql("INSERT INTO SETTING VALUES ('Msp:DebugPgdta', '', '1');");
  }
};

TEST_P(LongRun, SignalRollsTheRunBack) {
  const auto start = std::chrono::steady_clock::now();
  const Outcome dry = settle_with({}, {"--dry-run"});
  ASSERT_EQ(dry.status, kDone) << dry.err;
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    Launch launch;
    launch.kill_at = took / 4;
    launch.signal = c.signal;
    const Outcome o = settle_with(launch);
    EXPECT_FALSE(o.killed) << "the program did not end on the signal";
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find("interrupted; nothing was settled"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    expect_nothing_kept();
  }
}

// A wait for another program's lock, however long it may last, ends on the
// signal.
TEST_P(CutShort, SignalEndsTheWaitForALock) {
  Db holder = open();
  holder.hold_write_lock();
  Launch launch;
  launch.kill_at = 1s;
  launch.signal = SIGINT;
  const Outcome o = settle_with(launch, {"--busy-timeout", "600000"});
  holder.release();
  EXPECT_FALSE(o.killed) << "the program was still waiting";
  EXPECT_EQ(o.status, 130) << o.err;
  EXPECT_NE(o.err.find("interrupted; nothing was settled"), std::string::npos) << o.err;
  expect_nothing_kept();
}

// A standard output that cannot take the report: status 1, no run kept.
TEST_P(CutShort, ReportThatCannotBeWrittenKeepsNothing) {
  for (const Output output : {Output::broken_pipe, Output::closed}) {
    SCOPED_TRACE(output == Output::closed ? "closed" : "broken pipe");
    Launch launch;
    launch.output = output;
    const Outcome o = settle_with(launch);
    EXPECT_EQ(o.status, kFailure) << o.err;
    EXPECT_NE(o.err.find("standard output"), std::string::npos) << o.err;
    expect_nothing_kept();
  }
}

// Another program in the way when the run is to be committed: on SQLite a
// reader, which holds off the write of the run's pages; on the server the
// lock every write takes. The run waits the busy timeout, then ends with
// status 5, having printed no report.
TEST_P(CutShort, HeldDatabaseAtTheCommitPrintsNoReport) {
  Db other = open();
  if (server()) {
    other.hold_write_lock();
  } else {
    other.exec("BEGIN; SELECT count(*) FROM MSP;");
  }
  Launch watchdog;
  watchdog.kill_at = 60s;  // only so that a stalled run cannot hang the suite
  const Outcome o = settle_with(watchdog, {"--busy-timeout", "500"});
  other.release();
  EXPECT_FALSE(o.killed) << "the run was still waiting";
  EXPECT_EQ(o.status, kBusy) << o.err;
  EXPECT_NE(o.err.find("locked by another program"), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "");
  expect_nothing_kept();
}

PGDTA_ON_BOTH_STORES(LongRun);
PGDTA_ON_BOTH_STORES(CutShort);

}  // namespace
