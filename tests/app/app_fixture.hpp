#pragma once
// The pgdta program end to end: a fixture that builds an SQLite database in a
// temporary folder, runs the program on it as a child process and reads back
// what it kept.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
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

struct Outcome {
  int status = -1;      // the exit status; -1 when the program did not exit
  bool killed = false;  // ended by the test's SIGKILL
  std::string out;
  std::string err;
};

// How the child is started and ended.
struct Launch {
  std::optional<std::string> input;                  // standard input; /dev/null when absent
  std::optional<std::uint64_t> file_size_limit;     // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  std::optional<std::chrono::microseconds> kill_at;  // SIGKILL then, if it still runs
};

class Sqlite {
 public:
  explicit Sqlite(const std::string& path);
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;
  ~Sqlite();
  void exec(const std::string& sql);
  // Every row of `query`, each value as text ("NULL" for NULL), '|' between.
  std::vector<std::string> rows(const std::string& query);
  double real(const std::string& query);
  std::int64_t count(const std::string& table);
  // Every table's rows, for comparing a database before and after.
  std::string dump();

 private:
  sqlite3* db_ = nullptr;
};

class App : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Outcome run(const std::vector<std::string>& args, const Launch& launch = {});
  // Runs the program with `input` as its standard input.
  Outcome run(const std::vector<std::string>& args, const std::string& input) {
    return run(args, Launch{input, {}, {}});
  }
  Outcome settle(const std::string& period, std::vector<std::string> more = {});
  void sql(const std::string& text) { Sqlite(db_).exec(text); }
  // A file in the test's folder; its path.
  std::string write(const std::string& name, const std::string& text);
  // Another database of the current layout in the test's folder, empty.
  std::string fresh_db(const std::string& name);
  Sqlite open() { return Sqlite(db_); }
  // Adds `loans` loans of three kinds to period P1's database: a stored
  // installment, a computed one at the fixed rate, and one indexed on the
  // currency USD, which has a value for every day of 2023.
  void generate(int loans);

  fs::path dir_;
  std::string db_;
};

// The text as one shell word.
std::string quoted(const std::string& arg);
std::string slurp(const fs::path& p);

::testing::AssertionResult Near6(const char* expr, const char*, double actual, double expected);
#define EXPECT_6(actual, expected) EXPECT_PRED_FORMAT2(::pgdta_test::Near6, actual, expected)

}  // namespace pgdta_test
