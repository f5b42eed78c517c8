#pragma once
// What the end-to-end tests share: running the pgdta program on an SQLite
// file in a temporary folder, and reading back what it kept.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Sqlite {
 public:
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
  }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;
  ~Sqlite() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "");
    }
    sqlite3_free(error);
  }
  // Every row of `query`, each value as text ("NULL" for NULL), '|' between.
  std::vector<std::string> rows(const std::string& query) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, query.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << query << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        if (c > 0) row += '|';
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        row += t != nullptr ? t : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(s);
    return out;
  }
  double real(const std::string& query) {
    sqlite3_stmt* s = nullptr;
    double v = NAN;
    if (sqlite3_prepare_v2(db_, query.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      v = sqlite3_column_double(s, 0);
    } else {
      ADD_FAILURE() << query << ": no value";
    }
    sqlite3_finalize(s);
    return v;
  }
  std::int64_t count(const std::string& table) {
    return static_cast<std::int64_t>(real("SELECT count(*) FROM " + table));
  }
  // Every table's rows, for comparing a database before and after.
  std::string dump() {
    std::string out;
    for (const std::string& table : rows("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
      out += "[" + table + "]\n";
      for (const std::string& row : rows("SELECT * FROM \"" + table + "\" ORDER BY rowid")) out += row + "\n";
    }
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

class App : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PGDTA_MODULE");  // the program finds the module of its own build
    std::string tmpl = (fs::temp_directory_path() / "pgdta-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    db_ = (dir_ / "pay.db").string();
    const Outcome init = run({"init", "--db", db_});
    ASSERT_EQ(init.status, kDone) << init.err;
    // A 30-day payroll, a period ending on 31 January 2024, and parameters
    // with a fixed rate of 2 percent.
    Sqlite(db_).exec(
        "INSERT INTO TNM VALUES ('M', 30); INSERT INTO CPR VALUES ('P1', 'M', '2024-01-31');"
        "INSERT INTO CMP VALUES ('FIX', 'K1', 'I1', 2.0, 'Fija', '', 0, '');");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program; `input`, when given, is its standard input.
  Outcome run(const std::vector<std::string>& args, const std::string& input = {}) {
    std::string command = quoted(PGDTA_PROGRAM);
    for (const std::string& a : args) command += " " + quoted(a);
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    const std::string in = input.empty() ? std::string("/dev/null") : write("stdin", input);
    command += " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " <" + quoted(in);
    const int raw = std::system(command.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = slurp(out);
    o.err = slurp(err);
    return o;
  }
  Outcome settle(const std::string& period, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"settle", "--db", db_, "--period", period, "--no-progress"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  void sql(const std::string& text) { Sqlite(db_).exec(text); }
  // A file in the test's folder; its path.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // Another database of the current layout in the test's folder, empty.
  std::string fresh_db(const std::string& name) {
    const std::string path = (dir_ / name).string();
    const Outcome init = run({"init", "--db", path});
    EXPECT_EQ(init.status, kDone) << init.err;
    return path;
  }
  Sqlite open() { return Sqlite(db_); }

  fs::path dir_;
  std::string db_;
};

inline ::testing::AssertionResult Near6(const char* expr, const char*, double actual, double expected) {
  if (std::fabs(actual - expected) < 5e-7) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expr << " is " << std::to_string(actual) << ", expected "
                                       << std::to_string(expected);
}
#define EXPECT_6(actual, expected) EXPECT_PRED_FORMAT2(Near6, actual, expected)

}  // namespace pgdta_test
