// A settle, a close and a re-settle killed with SIGKILL at random moments, in
// the rollback journal and in WAL mode: afterwards the database passes the
// integrity check, and the run is either whole or absent, with the loans as
// they were.
#include <chrono>
#include <optional>
#include <random>

#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;
using Clock = std::chrono::steady_clock;

class Crash : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    generate(1000);
    sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29'); INSERT INTO SETTING VALUES ('Msp:DebugPgdta', '', '1');");
  }

  // The database at `path` as text, once SQLite has played back whatever
  // journal a killed run left beside it; the times a run was settled and
  // closed at aside.
  static std::string whole_state(const std::string& path) {
    Db db(path);
    EXPECT_EQ(db.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << path;
    db.exec("UPDATE RUN SET SETTLED_AT = NULL, CLOSED_AT = NULL");
    return db.dump();
  }

  // Runs `args` (with the database as their last argument) on db_ to its end,
  // then on copies of the database as it was before, killed at random moments.
  void kill_trials(const std::string& what, std::vector<std::string> args) {
    SCOPED_TRACE(what);
    const std::string before_path = (dir_ / "before.db").string();
    fs::copy_file(db_, before_path, fs::copy_options::overwrite_existing);
    const std::string before = whole_state(before_path);

    std::vector<std::string> full = args;
    full.push_back(db_);
    const auto start = Clock::now();
    const Outcome done = run(full);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    ASSERT_EQ(done.status, kDone) << done.err;
    const std::string after = whole_state(db_);
    ASSERT_NE(after, before);

    // Each trial in either journal: the file's own, as a command finds it
    // alone, and WAL, as it runs beside a server that holds the file in it.
    constexpr int kTrials = 4;
    for (const bool wal : {false, true}) {
      for (int trial = 0; trial < kTrials; ++trial) {
        const std::string copy = (dir_ / "trial.db").string();
        for (const char* beside : {"-journal", "-wal", "-shm"}) fs::remove(copy + beside);
        fs::copy_file(before_path, copy, fs::copy_options::overwrite_existing);
        std::optional<Db> server;
        if (wal) {
          server.emplace(copy);
          EXPECT_EQ(server->rows("PRAGMA journal_mode = WAL"), std::vector<std::string>{"wal"});
          server->rows("SELECT count(*) FROM sqlite_schema");
        }
        // The last trial aims at the end of the run, where it commits.
        const double from = trial == kTrials - 1 ? 0.8 : 0.0;
        const auto at = std::chrono::microseconds(
            static_cast<std::int64_t>(std::uniform_real_distribution<double>(from, 1.0)(rng_) *
                                      static_cast<double>(took.count())));
        std::vector<std::string> on_copy = args;
        on_copy.push_back(copy);
        Launch launch;
        launch.kill_at = at;
        const Outcome o = run(on_copy, launch);
        SCOPED_TRACE(std::string(wal ? "WAL" : "rollback journal") + ", killed at " + std::to_string(at.count()) +
                     " us of " + std::to_string(took.count()));
        if (o.killed) {
          ++killed_;
        } else {
          EXPECT_EQ(o.status, kDone) << o.err;
        }
        if (server) {
          EXPECT_EQ(server->rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
          server.reset();
        }
        const std::string state = whole_state(copy);
        EXPECT_TRUE(state == before || state == after) << "neither the database before the run nor after it";
        if (o.status == kDone) {
          EXPECT_EQ(state, after);
        }
      }
    }
  }

  std::mt19937_64 rng_;
  int killed_ = 0;
};

TEST_P(Crash, KilledRunsAreWholeOrAbsent) {
  const auto seed = std::random_device{}();
  rng_.seed(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  kill_trials("settle", {"settle", "--period", "P1", "--no-progress", "--format", "csv", "--db"});
  kill_trials("close", {"close", "--period", "P1", "--db"});
  ASSERT_EQ(settle("P2").status, kDone);
  kill_trials("re-settle", {"settle", "--period", "P2", "--no-progress", "--format", "csv", "--db"});
  // Random moments within each run's time: nearly all of them kill it.
  EXPECT_GT(killed_, 0);
}

PGDTA_ON_SQLITE(Crash);

}  // namespace
