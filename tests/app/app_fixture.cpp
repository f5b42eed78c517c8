/*
 * Runs the built program as a child process on a fresh database for each test, and looks at the
 * result through a connection of its own. SetUp() makes a scratch directory and a database, has
 * the program itself create the tables and adds a few parameters; run() then launches commands and
 * collects their status and output, and TearDown() removes what was made. The database is an
 * SQLite file or a PostgreSQL schema, and Db hides which: rows() writes values of both in one text
 * form, so that a test can state one expectation for the two.
 */
#include "app_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace pgdta_test {

std::string slurp(const fs::path& p) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Wraps an argument in single quotes for a shell. A quote inside closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s', and an empty argument becomes ''.
std::string quoted(const std::string& arg) {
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

namespace {

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void exec_child(const std::vector<std::string>& args, const fs::path& in, const fs::path& out,
                             const fs::path& err, const Launch& launch) {
  const int in_fd = open(in.c_str(), O_RDONLY);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // 127 is the shell's status for a command that could not be run; the parent sees it as the exit
  // status, as it does when execv fails below.
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  if (launch.output == Output::broken_pipe) {
    int ends[2];
    if (pipe(ends) != 0) _exit(127);
    // With the reading end closed, a write to standard output raises SIGPIPE, or fails with EPIPE
    // if that signal is ignored. The spare copy of the writing end is closed too, leaving
    // descriptor 1 as the only one.
    close(ends[0]);
    dup2(ends[1], 1);
    close(ends[1]);
  } else if (launch.output == Output::closed) {
    // Writes to descriptor 1 now fail with EBADF, and the first file the program opens may be
    // given that number.
    close(1);
  }
  if (launch.file_size_limit) {
    // An ignored signal stays ignored across exec, so this setting reaches the program.
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the program
    // The soft and hard limits are the same, so an unprivileged program cannot raise its own.
    const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // Reached only when execv failed. _exit leaves without running the parent's exit handlers or
  // flushing the copies of its buffers that fork made.
  _exit(127);
}

}  // namespace

namespace {

// A real's text as SQLite gives it: 15 significant digits, ".0" on a whole
// number.
std::string sqlite_real_text(double v) {
  // Infinity and NaN are dealt with before the formatting, which would add ".0" to their names.
  // NaN becomes NULL because SQLite stores it as NULL.
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  if (std::isnan(v)) return "NULL";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  std::string t = buffer;
  // 2 prints as "2" and becomes "2.0"; 2.5 already has its point and stays as it is.
  if (t.find_first_of(".e") == std::string::npos) t += ".0";
  return t;
}

// A test's own SQLite connection, apart from the one the program opens. Errors are recorded as
// test failures and not thrown, so the test goes on after them.
class SqliteDb final : public TestDb {
 public:
  explicit SqliteDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
    // Waits up to 5000 ms for a lock that another connection holds before reporting it as busy.
    sqlite3_busy_timeout(db_, 5000);
  }
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb() override { sqlite3_close(db_); }

  void exec(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "");
    }
    // SQLite allocates the message and the caller frees it; freeing null, when there was no error,
    // does nothing.
    sqlite3_free(error);
  }
  std::vector<std::string> rows(const std::string& query) override {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    // Only the first statement of the text is compiled, so a query must be a single one. On
    // failure s stays null and there is nothing to finalize.
    if (sqlite3_prepare_v2(db_, query.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << query << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        if (c > 0) row += '|';
        // The text is asked for before its length, since the conversion to text settles the byte
        // count. Using that count keeps a text with a NUL inside whole. A row of 1, null and 2.5
        // reads "1|NULL|2.5".
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        row += t != nullptr ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, c))) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(s);
    return out;
  }
  std::string dump() override {
    std::string out;
    // Tables go by name and rows by rowid, so two dumps of equal content are equal texts. SQLite's
    // own bookkeeping tables, such as sqlite_sequence, are listed as tables too.
    for (const std::string& table : rows("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
      out += "[" + table + "]\n";
      for (const std::string& row : rows("SELECT * FROM \"" + table + "\" ORDER BY rowid")) out += row + "\n";
    }
    return out;
  }
  // The transaction is left open on purpose: other connections cannot write until release()
  // commits it.
  void hold_write_lock() override { exec("BEGIN IMMEDIATE"); }
  void release() override { exec("COMMIT"); }

 private:
  sqlite3* db_ = nullptr;
};

// The same interface over a PostgreSQL connection. The schema it works in comes from the URI's
// search_path, so queries need not name it.
class PgDb final : public TestDb {
 public:
  explicit PgDb(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) ADD_FAILURE() << "cannot connect to " << uri << ": " << PQerrorMessage(conn_);
    // Keeps notices, such as the one for dropping something that does not exist, out of the test's
    // output.
    exec("SET client_min_messages = warning");
  }
  PgDb(const PgDb&) = delete;
  PgDb& operator=(const PgDb&) = delete;
  ~PgDb() override { PQfinish(conn_); }

  void exec(const std::string& sql) override {
    PGresult* r = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    // Both outcomes count as success because a text may end in a SELECT, as the one in
    // hold_write_lock() does; PQexec returns the result of the last command only.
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
        // libpq gives an empty string for a null value, so the null has to be tested for first.
        if (PQgetisnull(r, i, c) != 0) {
          row += "NULL";
          continue;
        }
        const std::string v = PQgetvalue(r, i, c);
        // Brings the server's spelling to SQLite's: a float8 sent as "2" becomes "2.0", and a
        // boolean "t" becomes "1". Other types keep the server's text.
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
      // There is no rowid to sort by, so each row is turned into one text and sorted on that. The
      // form differs from the SQLite dump, so a dump compares only with another from the same kind
      // of store.
      for (const std::string& row : rows("SELECT t::text FROM \"" + table + "\" t ORDER BY 1")) out += row + "\n";
    }
    return out;
  }
  void hold_write_lock() override {
    // The advisory lock belongs to the transaction, so it lasts until the COMMIT in release(). Its
    // second key is a hash of the schema's name, which lets tests in different schemas hold theirs
    // side by side.
    exec("BEGIN; SELECT pg_advisory_xact_lock(1885627713, hashtext(current_schema()))");
  }
  void release() override { exec("COMMIT"); }

 private:
  PGconn* conn_;
};

// SQLite's functions that the tests' queries use, for a server schema.
constexpr const char* kSqliteFunctions = R"sql(
CREATE FUNCTION group_concat_step(acc text, v anyelement, sep text) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT CASE WHEN v IS NULL THEN acc WHEN acc IS NULL THEN v::text ELSE acc || sep || v::text END $$;
CREATE FUNCTION group_concat_step(acc text, v anyelement) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT group_concat_step(acc, v, ',') $$;
CREATE AGGREGATE group_concat(anyelement, text) (SFUNC = group_concat_step, STYPE = text);
CREATE AGGREGATE group_concat(anyelement) (SFUNC = group_concat_step, STYPE = text);
CREATE FUNCTION round(v double precision, n integer) RETURNS double precision LANGUAGE sql IMMUTABLE
  AS $$ SELECT round(v::numeric, n)::double precision $$;
CREATE FUNCTION typeof(v anyelement) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT CASE WHEN v IS NULL THEN 'null' ELSE pg_typeof(v)::text END $$;
CREATE FUNCTION printf(f text, v double precision) RETURNS text LANGUAGE sql IMMUTABLE
  AS $$ SELECT round(v::numeric, substring(f from '%\.([0-9]+)f')::integer)::text $$;
)sql";

}  // namespace

Db::Db(const std::string& where)
    : db_(where.rfind("postgresql://", 0) == 0 ? std::unique_ptr<TestDb>(std::make_unique<PgDb>(where))
                                                 : std::make_unique<SqliteDb>(where)) {}

// Reads the first column of the first row. A missing or null value is recorded as a failure and
// gives NaN, which compares equal to nothing, so a check made on it fails as well.
double Db::real(const std::string& query) {
  const std::vector<std::string> r = rows(query);
  if (r.empty() || r.front() == "NULL") {
    ADD_FAILURE() << query << ": no value";
    return NAN;
  }
  return std::strtod(r.front().c_str(), nullptr);
}

std::int64_t Db::count(const std::string& table) {
  // The count passes through a double, which is exact for whole numbers up to 2^53.
  return static_cast<std::int64_t>(real("SELECT count(*) FROM " + table));
}

std::string store_name(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::sqlite ? "SQLite" : "PostgreSQL";
}

// An empty result means that no server is configured, and SetUp() then skips the server tests.
std::string test_server() {
  const char* uri = std::getenv("PGDTA_TEST_PG");
  return uri != nullptr ? uri : "";
}

void AppBase::SetUp() {
  unsetenv("PGDTA_MODULE");  // the program finds the module of its own build
  std::string tmpl = (fs::temp_directory_path() / "pgdta-e2e-XXXXXX").string();
  // mkdtemp writes the chosen letters over the X's in tmpl itself, so the name is copied to dir_
  // only afterwards.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  // GoogleTest calls TearDown() after a skip too. schemas_ is still empty then, so it only removes
  // the directory and does not try to connect.
  if (server() && test_server().empty()) {
    GTEST_SKIP() << "PostgreSQL not tested: set PGDTA_TEST_PG to a postgresql:// URI of a database the tests may make "
                    "schemas in (tools/pg-test-cluster starts one)";
  }
  db_ = another_db("pay");
  const Outcome init = run({"init", "--db", db_});
  // Stops here if init failed, because the rows below need the tables it creates.
  ASSERT_EQ(init.status, kDone) << init.err;
  // A 30-day payroll, a period ending on 31 January 2024, and parameters
  // with a fixed rate of 2 percent.
  sql("INSERT INTO TNM VALUES ('M', 30); INSERT INTO CPR VALUES ('P1', 'M', '2024-01-31');"
      "INSERT INTO CMP VALUES ('FIX', 'K1', 'I1', 2.0, 'Fija', '', 0, '');");
}

void AppBase::TearDown() {
  if (!schemas_.empty()) {
    Db admin(test_server());
    // CASCADE takes the tables and helper functions along with the schema. An SQLite test has no
    // schemas, and its files go with the directory.
    for (const std::string& s : schemas_) admin.exec("DROP SCHEMA IF EXISTS " + s + " CASCADE");
  }
  fs::remove_all(dir_);
}

std::string AppBase::another_db(const std::string& name) {
  // "pay" becomes pay.db in the test's directory, while a name with a dot is used as it is. Only
  // the path is made here, not the file.
  if (!server()) return (dir_ / (name.find('.') == std::string::npos ? name + ".db" : name)).string();
  static int serial = 0;
  // The first schema of process 4242 is pgdta_t4242_1. The process number separates test programs
  // running at once, and the static serial separates the schemas of one program, as it outlives
  // each fixture.
  std::string schema = "pgdta_t" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  // Noted before it is created, so TearDown() knows of it whatever happens next; its DROP accepts
  // a schema that is not there.
  schemas_.push_back(schema);
  Db(test_server()).exec("CREATE SCHEMA " + schema);
  const std::string uri = in_schema(schema);
  // This connection uses the new URI, so the functions are created inside the new schema and are
  // dropped with it.
  Db(uri).exec(kSqliteFunctions);
  return uri;
}

std::string AppBase::in_schema(const std::string& schema) {
  const std::string base = test_server();
  // %3D is an encoded "=", so the server receives the option -csearch_path=<schema>. A URI that
  // already has a query gets "&" in place of "?".
  return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}


std::string AppBase::write(const std::string& name, const std::string& text) {
  const fs::path p = dir_ / name;
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before its path is returned. An earlier file of the same name is replaced.
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

std::string AppBase::fresh_db(const std::string& name) {
  const std::string path = another_db(name);
  const Outcome init = run({"init", "--db", path});
  // EXPECT rather than ASSERT, as an ASSERT can only be used in a function that returns nothing.
  EXPECT_EQ(init.status, kDone) << init.err;
  return path;
}

// Launches the program with its output sent to files in the test's directory, waits for it and
// reads them back. Each run reuses the same file names, so an outcome carries copies of the texts.
Outcome AppBase::run(const std::vector<std::string>& args, const Launch& launch) {
  std::vector<std::string> argv{PGDTA_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path out = dir_ / "stdout";
  const fs::path err = dir_ / "stderr";
  // Without input the program reads an empty stream and cannot wait on the terminal.
  const fs::path in = launch.input ? fs::path(write("stdin", *launch.input)) : fs::path("/dev/null");
  Outcome o;
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return o;
  }
  // exec_child never returns, so only the parent goes on from here.
  if (child == 0) exec_child(argv, in, out, err, launch);
  // Called while the child may still be running, which lets a test act on it before the wait
  // begins.
  if (launch.started) launch.started(child);

  int raw = 0;
  if (launch.kill_at) {
    const auto deadline = std::chrono::steady_clock::now() + *launch.kill_at;
    bool ended = false;
    // The child is looked at before the clock, so one that has already ended is noticed even with
    // a deadline of zero. The sleep is 500 microseconds at most and is cut short at the deadline.
    while (!(ended = waitpid(child, &raw, WNOHANG) == child) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          deadline - std::chrono::steady_clock::now(), std::chrono::microseconds(500)));
    }
    // A signal other than SIGKILL gives the program up to a minute to end by itself. If it does,
    // killed stays false and its own exit status is reported.
    if (!ended && launch.signal != SIGKILL) {
      kill(child, launch.signal);
      const auto grace = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!(ended = waitpid(child, &raw, WNOHANG) == child) && std::chrono::steady_clock::now() < grace) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    // SIGKILL cannot be caught, so the blocking wait ends and collects the child. Until it is
    // collected its process number cannot be reused, so the signal cannot reach another process.
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &raw, 0);
      o.killed = true;
    }
  } else {
    waitpid(child, &raw, 0);
  }
  // A program ended by a signal has no exit status and reports -1.
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = slurp(out);
  o.err = slurp(err);
  return o;
}

Outcome AppBase::settle(const std::string& period, std::vector<std::string> more) {
  std::vector<std::string> args{"settle", "--db", db_, "--period", period, "--no-progress"};
  args.insert(args.end(), more.begin(), more.end());
  return run(args);
}

// Fills the database with 365 daily rates, cycling from 8.0 to 12.9 every 50 days, and the given
// number of loans, all computed from their index so that each run gives the same data. Loan 4, for
// example, is G000004 of employee E00002: kind FIX, amount 900, start 2023-01-05, term 720, rate
// 0.
void AppBase::generate(int loans) {
  if (server()) {
    sql("INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 9.0, 'Moneda', 'S', 2.0, 'USD');"
        "INSERT INTO MNDC (FECHA, VALOR, ORIGEN) SELECT to_char(date '2023-01-01' + n, 'YYYY-MM-DD'), "
        "8.0 + n % 50 * 0.1, 'USD' FROM generate_series(0, 364) n ORDER BY n;"
        "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA) SELECT 'G' || lpad(i::text, 6, '0'), 'E' || lpad((i / 2)::text, 5, '0'), "
        "CASE i % 3 WHEN 2 THEN 'CUR' ELSE 'FIX' END, 500.0 + i % 97 * 100, "
        "to_char(date '2023-01-01' + i % 365, 'YYYY-MM-DD'), 360 + 360 * (i % 3), 30, "
        "CASE i % 3 WHEN 0 THEN 1.5 ELSE 0 END, 0, NULL, CASE i % 3 WHEN 0 THEN (500.0 + i % 97 * 100) / 10 ELSE 0 "
        "END FROM generate_series(0, " + std::to_string(loans - 1) + ") i;");
    return;
  }
  // The same rows in SQLite's dialect, with recursive queries in place of generate_series. The
  // recursion's first row exists whatever the bound, so loans must be at least 1.
  sql("INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 9.0, 'Moneda', 'S', 2.0, 'USD');"
      "WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 364) "
      "INSERT INTO MNDC SELECT date('2023-01-01', '+' || n || ' days'), 8.0 + n % 50 * 0.1, 'USD' FROM d;"
      "WITH RECURSIVE l(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM l WHERE i < " +
      std::to_string(loans - 1) +
      ") INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA) SELECT printf('G%06d', i), printf('E%05d', i / 2), CASE i % 3 WHEN 2 THEN 'CUR' ELSE "
      "'FIX' END, 500.0 + i % 97 * 100, date('2023-01-01', '+' || (i % 365) || ' days'), 360 + 360 * (i % 3), 30, "
      "CASE i % 3 WHEN 0 THEN 1.5 ELSE 0 END, 0, NULL, CASE i % 3 WHEN 0 THEN (500.0 + i % 97 * 100) / 10 ELSE 0 "
      "END FROM l;");
}

::testing::AssertionResult Near6(const char* expr, const char*, double actual, double expected) {
  // The difference must stay below half a unit of the sixth decimal: against 1, 1.0000004 passes
  // and 1.0000006 does not. A NaN fails, since the comparison is then false.
  if (std::fabs(actual - expected) < 5e-7) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expr << " is " << std::to_string(actual) << ", expected "
                                       << std::to_string(expected);
}

}  // namespace pgdta_test
