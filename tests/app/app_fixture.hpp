#pragma once
// The pgdta program end to end: each test builds a database, an SQLite file
// in a temporary folder or a schema on a PostgreSQL server, runs the program
// on it and reads back what it kept. The same test bodies run on both.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace app_test {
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

// A database the tests read and write behind the program's back.
class TestDb {
 public:
  virtual ~TestDb() = default;
  virtual void exec(const std::string& sql) = 0;
  // Every row of `query`, each value as text ("NULL" for NULL), '|' between;
  // reals as SQLite writes them (25.0, 0.12).
  virtual std::vector<std::string> rows(const std::string& query) = 0;
  // Every table's rows, for comparing a database before and after.
  virtual std::string dump() = 0;
  // Holds the lock a settle takes until release().
  virtual void hold_write_lock() = 0;
  virtual void release() = 0;
};

// A real's text as SQLite gives it: 15 significant digits, ".0" on a whole
// number.
inline std::string sqlite_real_text(double v) {
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  if (std::isnan(v)) return "NULL";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  std::string t = buffer;
  if (t.find_first_of(".e") == std::string::npos) t += ".0";
  return t;
}

class SqliteDb final : public TestDb {
 public:
  explicit SqliteDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
  }
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb() override { sqlite3_close(db_); }
  void exec(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "");
    }
    sqlite3_free(error);
  }
  std::vector<std::string> rows(const std::string& query) override {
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
  std::string dump() override {
    std::string out;
    for (const std::string& table : rows("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
      out += "[" + table + "]\n";
      for (const std::string& row : rows("SELECT * FROM \"" + table + "\" ORDER BY rowid")) out += row + "\n";
    }
    return out;
  }
  void hold_write_lock() override { exec("BEGIN IMMEDIATE"); }
  void release() override { exec("COMMIT"); }

 private:
  sqlite3* db_ = nullptr;
};

// A connection to the test server, in the schema of one test.
class PgDb final : public TestDb {
 public:
  explicit PgDb(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) ADD_FAILURE() << "cannot connect to " << uri << ": " << PQerrorMessage(conn_);
    exec("SET client_min_messages = warning");
  }
  PgDb(const PgDb&) = delete;
  PgDb& operator=(const PgDb&) = delete;
  ~PgDb() override { PQfinish(conn_); }
  void exec(const std::string& sql) override {
    PGresult* r = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }
  std::vector<std::string> rows(const std::string& query) override {
    std::vector<std::string> out;
    PGresult* r = PQexec(conn_, query.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      ADD_FAILURE() << query << ": " << PQresultErrorMessage(r);
      PQclear(r);
      return out;
    }
    for (int i = 0; i < PQntuples(r); ++i) {
      std::string row;
      for (int c = 0; c < PQnfields(r); ++c) {
        if (c > 0) row += '|';
        if (PQgetisnull(r, i, c) != 0) {
          row += "NULL";
          continue;
        }
        const std::string v = PQgetvalue(r, i, c);
        switch (PQftype(r, c)) {
          case 700:  // float4
          case 701:  // float8
            row += sqlite_real_text(std::strtod(v.c_str(), nullptr));
            break;
          case 16:  // bool
            row += v == "t" ? "1" : "0";
            break;
          default:
            row += v;
        }
      }
      out.push_back(row);
    }
    PQclear(r);
    return out;
  }
  std::string dump() override {
    std::string out;
    for (const std::string& table : rows("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                                         "current_schema() ORDER BY 1")) {
      out += "[" + table + "]\n";
      for (const std::string& row : rows("SELECT t::text FROM \"" + table + "\" t ORDER BY 1")) out += row + "\n";
    }
    return out;
  }
  void hold_write_lock() override {
    exec("BEGIN; SELECT pg_advisory_xact_lock(1885627713, hashtext(current_schema()))");
  }
  void release() override { exec("COMMIT"); }

 private:
  PGconn* conn_;
};

// A database the tests look into, of either store.
class Db {
 public:
  explicit Db(const std::string& where)
      : db_(where.rfind("postgresql://", 0) == 0 ? std::unique_ptr<TestDb>(std::make_unique<PgDb>(where))
                                                   : std::make_unique<SqliteDb>(where)) {}
  void exec(const std::string& sql) { db_->exec(sql); }
  std::vector<std::string> rows(const std::string& query) { return db_->rows(query); }
  double real(const std::string& query) {
    const std::vector<std::string> r = rows(query);
    if (r.empty() || r.front() == "NULL") {
      ADD_FAILURE() << query << ": no value";
      return NAN;
    }
    return std::strtod(r.front().c_str(), nullptr);
  }
  std::int64_t count(const std::string& table) {
    return static_cast<std::int64_t>(real("SELECT count(*) FROM " + table));
  }
  std::string dump() { return db_->dump(); }
  void hold_write_lock() { db_->hold_write_lock(); }
  void release() { db_->release(); }

 private:
  std::unique_ptr<TestDb> db_;
};

enum class Store { sqlite, postgresql };

inline std::string store_name(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::sqlite ? "SQLite" : "PostgreSQL";
}

// The test server's URI, or empty.
inline std::string test_server() {
  const char* uri = std::getenv("PGDTA_TEST_PG");
  return uri != nullptr ? uri : "";
}

// SQLite's functions that the tests' queries use, for a server schema.
inline constexpr const char* kSqliteFunctions = R"sql(
CREATE FUNCTION group_concat_step(acc text, v anyelement, sep text) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT CASE WHEN v IS NULL THEN acc WHEN acc IS NULL THEN v::text ELSE acc || sep || v::text END $$;
CREATE FUNCTION group_concat_step(acc text, v anyelement) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT group_concat_step(acc, v, ',') $$;
CREATE AGGREGATE group_concat(anyelement, text) (SFUNC = group_concat_step, STYPE = text);
CREATE AGGREGATE group_concat(anyelement) (SFUNC = group_concat_step, STYPE = text);
CREATE FUNCTION round(v double precision, n integer) RETURNS double precision LANGUAGE sql IMMUTABLE
  AS $$ SELECT round(v::numeric, n)::double precision $$;
CREATE FUNCTION printf(f text, v double precision) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT round(v::numeric, substring(f from '%\.([0-9]+)f')::integer)::text $$;
)sql";

// The end-to-end tests, each on a database of its own: a file in a
// temporary folder, or a schema of its own on the server PGDTA_TEST_PG names.
class App : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    unsetenv("PGDTA_MODULE");  // the program finds the module of its own build
    std::string tmpl = (fs::temp_directory_path() / "pgdta-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    if (server()) {
      if (test_server().empty()) {
        GTEST_SKIP() << "PostgreSQL not tested: set PGDTA_TEST_PG to a postgresql:// URI of a database the tests "
                        "may make schemas in (tools/pg-test-cluster starts one)";
      }
    }
    db_ = another_db("pay");
    const Outcome init = run({"init", "--db", db_});
    ASSERT_EQ(init.status, kDone) << init.err;
    // A 30-day payroll, a period ending on 31 January 2024, and parameters
    // with a fixed rate of 2 percent.
    sql("INSERT INTO TNM VALUES ('M', 30); INSERT INTO CPR VALUES ('P1', 'M', '2024-01-31');"
        "INSERT INTO CMP VALUES ('FIX', 'K1', 'I1', 2.0, 'Fija', '', 0, '');");
  }
  void TearDown() override {
    if (!schemas_.empty()) {
      Db admin(test_server());
      for (const std::string& s : schemas_) admin.exec("DROP SCHEMA IF EXISTS " + s + " CASCADE");
    }
    fs::remove_all(dir_);
  }

  [[nodiscard]] bool server() const { return GetParam() == Store::postgresql; }

  // A new, empty database of the test's store: a file, or a schema on the
  // server (with SQLite's functions the tests' queries use).
  std::string another_db(const std::string& name) {
    if (!server()) return (dir_ / (name + ".db")).string();
    static int serial = 0;
    const std::string schema = "pgdta_t" + std::to_string(getpid()) + "_" + std::to_string(++serial) + "_" + name;
    schemas_.push_back(schema);
    {
      Db admin(test_server());
      admin.exec("CREATE SCHEMA " + schema);
    }
    const std::string uri = in_schema(schema);
    Db(uri).exec(kSqliteFunctions);
    return uri;
  }
  // The test server's URI with `schema` the one its tables are in.
  static std::string in_schema(const std::string& schema) {
    const std::string base = test_server();
    return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
  }

  Outcome run(const std::vector<std::string>& args) {
    std::string command = quoted(PGDTA_PROGRAM);
    for (const std::string& a : args) command += " " + quoted(a);
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    command += " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null";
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
  void sql(const std::string& text) { Db(db_).exec(text); }
  Db open() { return Db(db_); }
  static Db open(const std::string& where) { return Db(where); }

  fs::path dir_;
  std::string db_;
  std::vector<std::string> schemas_;
};

// Each test of a suite on both stores.
#define PGDTA_ON_BOTH_STORES(Suite) \
  INSTANTIATE_TEST_SUITE_P(Stores, Suite, ::testing::Values(Store::sqlite, Store::postgresql), store_name)

// What only one store can show: a test of it skips on the other, saying why.
#define PGDTA_SQLITE_ONLY(why) \
  if (server()) GTEST_SKIP() << "SQLite only: " << (why)

inline ::testing::AssertionResult Near6(const char* expr, const char*, double actual, double expected) {
  if (std::fabs(actual - expected) < 5e-7) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expr << " is " << std::to_string(actual) << ", expected "
                                       << std::to_string(expected);
}
#define EXPECT_6(actual, expected) EXPECT_PRED_FORMAT2(Near6, actual, expected)

}  // namespace app_test
