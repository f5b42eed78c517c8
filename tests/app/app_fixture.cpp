#include "app_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace pgdta_test {

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  if (launch.file_size_limit) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the program
    const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

Sqlite::Sqlite(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
  sqlite3_busy_timeout(db_, 5000);
}

Sqlite::~Sqlite() { sqlite3_close(db_); }

void Sqlite::exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "");
  }
  sqlite3_free(error);
}

std::vector<std::string> Sqlite::rows(const std::string& query) {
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
      row += t != nullptr ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, c))) : "NULL";
    }
    out.push_back(row);
  }
  sqlite3_finalize(s);
  return out;
}

double Sqlite::real(const std::string& query) {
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

std::int64_t Sqlite::count(const std::string& table) {
  return static_cast<std::int64_t>(real("SELECT count(*) FROM " + table));
}

std::string Sqlite::dump() {
  std::string out;
  for (const std::string& table : rows("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
    out += "[" + table + "]\n";
    for (const std::string& row : rows("SELECT * FROM \"" + table + "\" ORDER BY rowid")) out += row + "\n";
  }
  return out;
}

void App::SetUp() {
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

void App::TearDown() { fs::remove_all(dir_); }

std::string App::write(const std::string& name, const std::string& text) {
  const fs::path p = dir_ / name;
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

std::string App::fresh_db(const std::string& name) {
  const std::string path = (dir_ / name).string();
  const Outcome init = run({"init", "--db", path});
  EXPECT_EQ(init.status, kDone) << init.err;
  return path;
}

Outcome App::run(const std::vector<std::string>& args, const Launch& launch) {
  std::vector<std::string> argv{PGDTA_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path out = dir_ / "stdout";
  const fs::path err = dir_ / "stderr";
  const fs::path in = launch.input ? fs::path(write("stdin", *launch.input)) : fs::path("/dev/null");
  Outcome o;
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return o;
  }
  if (child == 0) exec_child(argv, in, out, err, launch);

  int raw = 0;
  if (launch.kill_at) {
    const auto deadline = std::chrono::steady_clock::now() + *launch.kill_at;
    bool ended = false;
    while (!(ended = waitpid(child, &raw, WNOHANG) == child) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          deadline - std::chrono::steady_clock::now(), std::chrono::microseconds(500)));
    }
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &raw, 0);
      o.killed = true;
    }
  } else {
    waitpid(child, &raw, 0);
  }
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = slurp(out);
  o.err = slurp(err);
  return o;
}

Outcome App::settle(const std::string& period, std::vector<std::string> more) {
  std::vector<std::string> args{"settle", "--db", db_, "--period", period, "--no-progress"};
  args.insert(args.end(), more.begin(), more.end());
  return run(args);
}

void App::generate(int loans) {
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
  if (std::fabs(actual - expected) < 5e-7) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expr << " is " << std::to_string(actual) << ", expected "
                                       << std::to_string(expected);
}

}  // namespace pgdta_test
