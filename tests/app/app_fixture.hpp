#pragma once
// The pgdta program end to end: a fixture that builds a database, an SQLite
// file in a temporary folder or a schema on a PostgreSQL server, runs the
// program on it as a child process and reads back what it kept. The same test
// bodies run on both stores.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pgdta_test {
namespace fs = std::filesystem;

inline constexpr int kDone = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;
inline constexpr int kBadInput = 3;
inline constexpr int kStopped = 4;
inline constexpr int kBusy = 5;
inline constexpr int kDamaged = 6;

// After a test takes rows out of the ledger by hand: the booked capital kept
// per loan made anew from the postings, as the program's writes keep it.
inline constexpr const char* kKeptCapitalFromPostings =
    "; DELETE FROM CLOSED_CAPITAL; INSERT INTO CLOSED_CAPITAL (N_PRESTAMO, BOOKED) SELECT N_PRESTAMO, sum(BOOKED) "
    "FROM TAB_N WHERE ROLE = 'K' AND RUN_ID IN (SELECT ID FROM RUN WHERE CLOSED = 1) GROUP BY N_PRESTAMO";

struct Outcome {
  int status = -1;      // the exit status; -1 when the program did not exit
  bool killed = false;  // ended by the test's SIGKILL
  std::string out;
  std::string err;
};

// Where the child's standard output goes.
enum class Output {
  file,         // a file, read back into Outcome::out
  broken_pipe,  // a pipe whose read end is closed
  closed,       // nowhere: descriptor 1 is closed
};

// How the child is started and ended.
struct Launch {
  std::optional<std::string> input;                  // standard input; /dev/null when absent
  std::optional<std::uint64_t> file_size_limit;     // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  std::optional<std::chrono::microseconds> kill_at;  // `signal` then, if it still runs
  // Any other than SIGKILL leaves the child a minute to end, then SIGKILL.
  int signal = SIGKILL;
  Output output = Output::file;
  // Told the child's process id once it is started, in the test's thread.
  std::function<void(pid_t)> started;
};

// A database the tests read and write behind the program's back: an SQLite
// file, or a schema on the test server.
class TestDb {
 public:
  virtual ~TestDb() = default;
  virtual void exec(const std::string& sql) = 0;
  // Every row of `query`, each value as text ("NULL" for NULL), '|' between;
  // reals as SQLite writes them (25.0, 0.12) on both stores.
  virtual std::vector<std::string> rows(const std::string& query) = 0;
  // Every table's rows, for comparing a database before and after.
  virtual std::string dump() = 0;
  // Takes the lock a settle takes, until release().
  virtual void hold_write_lock() = 0;
  virtual void release() = 0;
};

// Either store, chosen by what `where` is (a postgresql:// URI or a file).
class Db {
 public:
  explicit Db(const std::string& where);
  void exec(const std::string& sql) { db_->exec(sql); }
  std::vector<std::string> rows(const std::string& query) { return db_->rows(query); }
  double real(const std::string& query);
  std::int64_t count(const std::string& table);
  std::string dump() { return db_->dump(); }
  void hold_write_lock() { db_->hold_write_lock(); }
  void release() { db_->release(); }

 private:
  std::unique_ptr<TestDb> db_;
};

enum class Store { sqlite, postgresql };
std::string store_name(const ::testing::TestParamInfo<Store>& info);
// The URI the server tests run on (PGDTA_TEST_PG), or empty.
std::string test_server();

// Each test runs on a database of its own of the store it is given: a file in
// a temporary folder, or a schema of its own on the server PGDTA_TEST_PG
// names (skipped, saying so, without it).
class AppBase : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The store of the test's databases.
  [[nodiscard]] virtual Store store() const { return Store::sqlite; }
  [[nodiscard]] bool server() const { return store() == Store::postgresql; }
  // The column that keeps the order MNDC's rows were entered in.
  [[nodiscard]] std::string entry() const { return server() ? "ENTRY" : "rowid"; }
  Outcome run(const std::vector<std::string>& args, const Launch& launch = {});
  // Runs the program with `input` as its standard input.
  Outcome run(const std::vector<std::string>& args, const std::string& input) {
    Launch launch;
    launch.input = input;
    return run(args, launch);
  }
  Outcome settle(const std::string& period, std::vector<std::string> more = {});
  void sql(const std::string& text) { Db(db_).exec(text); }
  // A file in the test's folder; its path.
  std::string write(const std::string& name, const std::string& text);
  // Another database of the current layout of the test's store, empty.
  std::string fresh_db(const std::string& name);
  // Another database of the test's store without tables: a file name in the
  // test's folder, or a new schema on the server.
  std::string another_db(const std::string& name);
  // The test server's URI with `schema` the one its tables are in.
  static std::string in_schema(const std::string& schema);
  Db open() { return Db(db_); }
  static Db open(const std::string& where) { return Db(where); }
  // Adds `loans` loans of three kinds to period P1's database: a stored
  // installment, a computed one at the fixed rate, and one indexed on the
  // currency USD, which has a value for every day of 2023.
  void generate(int loans);

  fs::path dir_;
  std::string db_;
  std::vector<std::string> schemas_;  // made on the server, dropped at the end
};

// The end-to-end tests, with the store as their parameter.
class App : public AppBase, public ::testing::WithParamInterface<Store> {
 protected:
  [[nodiscard]] Store store() const override { return GetParam(); }
};

// Each test of a suite on both stores.
#define PGDTA_ON_BOTH_STORES(Suite) \
  INSTANTIATE_TEST_SUITE_P(Stores, Suite, ::testing::Values(Store::sqlite, Store::postgresql), store_name)
// A suite of what only SQLite files have.
#define PGDTA_ON_SQLITE(Suite) INSTANTIATE_TEST_SUITE_P(Stores, Suite, ::testing::Values(Store::sqlite), store_name)

// What only one store can show: a test of it skips on the server, saying why.
#define PGDTA_SQLITE_ONLY(why) \
  if (server()) GTEST_SKIP() << "SQLite only: " << (why)

// The text as one shell word.
std::string quoted(const std::string& arg);
std::string slurp(const fs::path& p);

::testing::AssertionResult Near6(const char* expr, const char*, double actual, double expected);
#define EXPECT_6(actual, expected) EXPECT_PRED_FORMAT2(::pgdta_test::Near6, actual, expected)

}  // namespace pgdta_test
