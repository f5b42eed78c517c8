// The web page's server over HTTP, on a throwaway database of each store and
// a free port of 127.0.0.1: logins, roles and CSRF tokens at the gate, the
// periods' actions with the commands' own refusals, imports all or nothing,
// one write at a time, who made each write, and bounded bodies.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "app_fixture.hpp"
#include "web/server/server.hpp"

namespace {

using namespace pgdta_test;
using json = nlohmann::json;

struct Login {
  std::string cookie;  // "pgdta_session=..."
  std::string csrf;
};

class Web : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    generate(loans());
    for (const auto& [name, role] : {std::pair{"vera", "viewer"}, {"carl", "clerk"}, {"ada", "admin"}}) {
      const Outcome added = run({"user", "add", name, "--role", role, "--db", db_, "--password-stdin"},
                                std::string(name) + "-password\n");
      ASSERT_EQ(added.status, kDone) << added.err;
    }
    start();
  }
  void TearDown() override {
    stop();
    App::TearDown();
  }

  [[nodiscard]] virtual int loans() const { return 3; }

  void start(std::size_t max_body = std::size_t{16} << 20, int busy_ms = 2000) {
    app::web::ServeSettings settings;
    settings.db = db_;
    settings.port = 0;
    settings.module = PGDTA_MODULE_FILE;
    settings.max_body = max_body;
    settings.busy_ms = busy_ms;
    server_ = std::make_unique<app::web::WebServer>(settings);
    port_ = server_->bind();
    thread_ = std::thread([this] { server_->run(); });
  }
  void stop() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }

  Login login(const std::string& user) {
    const auto r = client().Post("/api/login", json{{"user", user}, {"password", user + "-password"}}.dump(),
                                 "application/json");
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << r->body;
    const std::string set = r->get_header_value("Set-Cookie");
    EXPECT_NE(set.find("HttpOnly"), std::string::npos) << set;
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos) << set;
    return {set.substr(0, set.find(';')), json::parse(r->body).value("csrf", "")};
  }

  // A POST of the form `fields` as `who`, with their CSRF token unless told.
  httplib::Result post(const Login& who, const std::string& path, httplib::Params fields, bool with_csrf = true) {
    httplib::Headers headers{{"Cookie", who.cookie}};
    if (with_csrf) headers.emplace("X-CSRF-Token", who.csrf);
    return client().Post(path.c_str(), headers, fields);
  }
  httplib::Result get(const Login& who, const std::string& path) {
    return client().Get(path.c_str(), httplib::Headers{{"Cookie", who.cookie}});
  }

  std::string message_of(const httplib::Result& r) {
    const json body = json::parse(r->body, nullptr, false);
    return body.is_object() ? body.value("error", body.value("done", "")) : r->body;
  }
  // What the command told on standard error, without "pgdta: " and the line end.
  static std::string told(const Outcome& o) {
    std::string text = o.err;
    if (text.rfind("pgdta: ", 0) == 0) text.erase(0, 7);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  std::unique_ptr<app::web::WebServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_P(Web, EachRouteAsksForItsRoleAndALogin) {
  const Login viewer = login("vera");
  const Login clerk = login("carl");
  const Login admin = login("ada");
  const Login nobody{"pgdta_session=0000", ""};
  struct Case {
    const Login* who;
    bool post;
    std::string path;
    int status;
  };
  const std::vector<Case> cases{
      {&viewer, false, "/api/periods", 200},     {&viewer, false, "/periods", 200},
      {&viewer, true, "/api/settle", 403},       {&viewer, true, "/api/import", 403},
      {&viewer, false, "/settle?period=P1", 403}, {&viewer, false, "/api/users", 403},
      {&clerk, true, "/api/reopen", 403},        {&clerk, false, "/users", 403},
      {&clerk, true, "/api/users", 403},         {&admin, false, "/api/users", 200},
      {&nobody, false, "/api/periods", 401},     {&nobody, false, "/periods", 303},
      {&nobody, true, "/api/close", 401},        {&admin, false, "/api/nothing-here", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as " + c.who->cookie.substr(0, 20));
    const auto r = c.post ? post(*c.who, c.path, {{"period", "P1"}}) : get(*c.who, c.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    if (c.status == 303) {
      EXPECT_EQ(r->get_header_value("Location"), "/login");
    }
  }
  const auto refused = post(viewer, "/api/settle", {{"period", "P1"}});
  EXPECT_EQ(message_of(refused),
            "user vera (viewer) may not settle, close, skip, discard or import: that takes the clerk role; nothing "
            "was done");
  EXPECT_EQ(open().count("RUN"), 0);
}

TEST_P(Web, AWriteWithoutTheSessionsCsrfTokenIsRefusedAndChangesNothing) {
  const Login clerk = login("carl");
  const Login other = login("ada");
  for (const auto& [token, shown] : {std::pair<std::string, std::string>{"", "none"}, {other.csrf, "another's"},
                                     {clerk.csrf.substr(1), "cut"}}) {
    SCOPED_TRACE(shown);
    httplib::Headers headers{{"Cookie", clerk.cookie}};
    httplib::Params fields{{"period", "P1"}};
    if (!token.empty()) fields.emplace("csrf", token);
    const auto r = client().Post("/api/settle", headers, fields);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << r->body;
    EXPECT_NE(message_of(r).find("no valid CSRF token"), std::string::npos) << r->body;
    // A form of the pages, the same.
    const auto page = client().Post("/settle", headers, fields);
    EXPECT_EQ(page->status, 403);
    EXPECT_NE(page->body.find("no valid CSRF token"), std::string::npos);
  }
  EXPECT_EQ(open().count("RUN"), 0);
  // The token as a form field passes as the header does.
  const auto r = post(clerk, "/api/settle", {{"period", "P1"}, {"csrf", clerk.csrf}}, false);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(open().count("RUN"), 1);
}

TEST_P(Web, LoginsAreCheckedAndFailuresSlowedDown) {
  const auto attempt = [this](const std::string& user, const std::string& password) {
    return client().Post("/api/login", json{{"user", user}, {"password", password}}.dump(), "application/json");
  };
  EXPECT_EQ(attempt("carl", "wrong-password")->status, 401);
  EXPECT_EQ(attempt("nobody", "carl-password")->status, 401);
  EXPECT_EQ(message_of(attempt("carl", "carl-passwor")), "the user name or the password is wrong");
  // Three failures from this address: the next attempt waits, even the right one.
  const auto slowed = attempt("carl", "carl-password");
  EXPECT_EQ(slowed->status, 429) << slowed->body;
  EXPECT_NE(message_of(slowed).find("too many failed logins"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(attempt("carl", "carl-password")->status, 200);
  // A form login needs the login page's own token.
  const auto form = client().Post("/login", httplib::Params{{"user", "carl"}, {"password", "carl-password"}});
  EXPECT_EQ(form->status, 403);
  EXPECT_TRUE(form->get_header_value("Set-Cookie").find("pgdta_session=") == std::string::npos);
}

TEST_P(Web, TheMonthEndThroughTheApiRecordsWhoDidEachStep) {
  const Login clerk = login("carl");
  const Login admin = login("ada");
  // Not settled yet: close refuses as the command does.
  const auto early = post(clerk, "/api/close", {{"period", "P1"}});
  EXPECT_EQ(early->status, 422) << early->body;
  const Outcome command = run({"close", "--db", db_, "--period", "P1"});
  EXPECT_EQ(command.status, kBadInput);
  EXPECT_EQ(message_of(early), told(command));

  const auto dry = post(clerk, "/api/settle", {{"period", "P1"}, {"dry_run", "1"}});
  ASSERT_EQ(dry->status, 200) << dry->body;
  EXPECT_TRUE(json::parse(dry->body)["dry_run"].get<bool>());
  EXPECT_EQ(json::parse(dry->body)["loans"].size(), 3u);
  EXPECT_EQ(open().count("RUN"), 0) << "a dry run writes nothing";

  const auto settled = post(clerk, "/api/settle", {{"period", "P1"}});
  ASSERT_EQ(settled->status, 200) << settled->body;
  // (A server's identity numbers the dry run's run too, rolled back.)
  const std::string run_id = std::to_string(json::parse(settled->body)["run"].get<std::int64_t>());
  const auto closed = post(clerk, "/api/close", {{"period", "P1"}});
  ASSERT_EQ(closed->status, 200) << closed->body;
  EXPECT_EQ(message_of(closed), "closed run " + run_id + " of period P1; 3 loan(s) last deducted on 2024-01-31");
  EXPECT_EQ(open().rows("SELECT ID, CLOSED, SETTLED_BY, CLOSED_BY FROM RUN"),
            std::vector<std::string>{run_id + "|1|carl|carl"});

  const auto periods = json::parse(get(clerk, "/api/periods")->body);
  EXPECT_EQ(periods["periods"][0]["state"], "closed");
  EXPECT_EQ(periods["periods"][0]["runs"][0]["settled_by"], "carl");

  const auto reopened = post(admin, "/api/reopen", {{"period", "P1"}});
  ASSERT_EQ(reopened->status, 200) << reopened->body;
  EXPECT_EQ(open().rows("SELECT CLOSED, CLOSED_BY FROM RUN"), std::vector<std::string>{"0|NULL"});
  const auto discarded = post(clerk, "/api/discard", {{"period", "P1"}});
  ASSERT_EQ(discarded->status, 200) << discarded->body;
  EXPECT_EQ(open().count("RUN"), 0);
  const auto skipped = post(clerk, "/api/skip", {{"period", "P1"}, {"reason", "no payroll in January"}});
  ASSERT_EQ(skipped->status, 200) << skipped->body;
  EXPECT_EQ(open().rows("SELECT SKIPPED, NOTE, SETTLED_BY, CLOSED_BY FROM RUN"),
            std::vector<std::string>{"1|no payroll in January|carl|carl"});
  // The command's own name for who made it, by the same column.
  ASSERT_EQ(run({"reopen", "--db", db_, "--period", "P1"}).status, kDone);
  ASSERT_EQ(settle("P1").status, kDone);
  EXPECT_NE(open().rows("SELECT SETTLED_BY FROM RUN"), std::vector<std::string>{"NULL"});
  EXPECT_NE(open().rows("SELECT SETTLED_BY FROM RUN"), std::vector<std::string>{"carl"});
}

TEST_P(Web, AnImportWithAnyProblemWritesNothingAndListsThemAll) {
  const Login clerk = login("carl");
  const std::string before = open().dump();
  httplib::MultipartFormDataItems bad{
      {"table", "MSP", "", ""},
      {"csrf", clerk.csrf, "", ""},
      {"file",
       "N_PRESTAMO,EMPLEADO,CMP_ID,MONTO,F_INICIO,Plazo,Amortizacion\n"
       "N1,E9,FIX,1000,2023-02-30,12,30\n"
       "N2,E9,NOSUCH,1000,2023-02-01,12,30\n",
       "loans.csv", "text/csv"}};
  const auto r = client().Post("/api/import", httplib::Headers{{"Cookie", clerk.cookie}}, bad);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 422) << r->body;
  const std::string message = message_of(r);
  EXPECT_NE(message.find("nothing was imported"), std::string::npos) << message;
  EXPECT_NE(message.find("loans.csv line 2"), std::string::npos) << message;
  EXPECT_NE(message.find("loans.csv line 3"), std::string::npos) << message;
  EXPECT_EQ(open().dump(), before);

  const std::string good = "N_PRESTAMO,EMPLEADO,CMP_ID,MONTO,F_INICIO,Plazo,Amortizacion\nN1,E9,FIX,1000,2023-02-01,12,30\n";
  httplib::Headers headers{{"Cookie", clerk.cookie}, {"X-CSRF-Token", clerk.csrf}};
  const auto ok = client().Post("/api/import?table=MSP", headers, good, "text/csv");
  ASSERT_EQ(ok->status, 200) << ok->body;
  EXPECT_EQ(message_of(ok), "the request body: 1 row(s) into MSP (1 added, 0 replaced)");
  EXPECT_EQ(open().count("MSP"), 4);
}

TEST_P(Web, TwoSettlesAtOnceRunOneAndTellTheOtherTheDatabaseIsBusy) {
  // A wait long enough that no load on the machine ends it before the lock
  // is let go.
  stop();
  start(std::size_t{16} << 20, 60000);
  const Login clerk = login("carl");
  const Login admin = login("ada");
  Db holder = open();
  holder.hold_write_lock();
  // The first waits for the lock another program holds, and holds the
  // server's one write meanwhile.
  auto first = std::async(std::launch::async, [&] { return post(clerk, "/api/settle", {{"period", "P1"}})->status; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto second = post(admin, "/api/settle", {{"period", "P1"}});
  EXPECT_EQ(second->status, 409) << second->body;
  EXPECT_NE(message_of(second).find("another write is running"), std::string::npos) << second->body;
  EXPECT_EQ(json::parse(second->body)["exit"], "busy");
  // Reads go on meanwhile.
  EXPECT_EQ(get(admin, "/api/periods")->status, 200);
  holder.release();
  EXPECT_EQ(first.get(), 200);
  EXPECT_EQ(open().rows("SELECT count(*), min(SETTLED_BY) FROM RUN"), std::vector<std::string>{"1|carl"});
  EXPECT_EQ(open().rows("SELECT count(*) FROM RESULT"), std::vector<std::string>{"3"});

  // Another program's lock held past the wait: 409 as well, naming it.
  stop();
  start();
  holder.hold_write_lock();
  const auto locked = post(login("carl"), "/api/close", {{"period", "P1"}});
  holder.release();
  EXPECT_EQ(locked->status, 409) << locked->body;
  EXPECT_NE(message_of(locked).find("locked by another program"), std::string::npos) << locked->body;
}

TEST_P(Web, PagesEscapeEveryDatumAndARemovedUserIsLoggedOut) {
  sql("INSERT INTO CPR VALUES ('<b>X</b>&\"', 'M', '2024-02-29')");
  const Login viewer = login("vera");
  const auto page = get(viewer, "/periods");
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->body.find("<b>X</b>"), std::string::npos);
  EXPECT_NE(page->body.find("&lt;b&gt;X&lt;/b&gt;&amp;&quot;"), std::string::npos);
  EXPECT_NE(page->body.find("vera (viewer)"), std::string::npos);
  EXPECT_EQ(page->body.find("<script"), std::string::npos);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

  const Login admin = login("ada");
  const auto removed = post(admin, "/api/users/remove", {{"name", "vera"}});
  EXPECT_EQ(removed->status, 200) << removed->body;
  EXPECT_EQ(get(viewer, "/api/periods")->status, 401);
  EXPECT_EQ(run({"user", "list", "--db", db_, "--format", "csv"}).out.find("vera"), std::string::npos);
}

TEST_P(Web, ARequestBodyIsBounded) {
  stop();
  start(64 * 1024);
  const Login clerk = login("carl");
  httplib::Headers headers{{"Cookie", clerk.cookie}, {"X-CSRF-Token", clerk.csrf}};
  const auto r = client().Post("/api/import?table=MSP", headers, std::string(100 * 1024, 'x'), "text/csv");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(open().count("MSP"), 3);
}

// The program itself: serve on a free port, stopped by SIGTERM, ends at once
// with status 0, having said where it served.
TEST_P(Web, ServeEndsCleanlyOnSigterm) {
  stop();
  Launch launch;
  launch.kill_at = std::chrono::milliseconds(700);
  launch.signal = SIGTERM;
  const Outcome o = run({"serve", "--db", db_, "--listen", "127.0.0.1:0"}, launch);
  EXPECT_EQ(o.status, kDone) << o.err;
  EXPECT_FALSE(o.killed);
  EXPECT_TRUE(std::regex_search(o.out, std::regex("^serving .* at http://127\\.0\\.0\\.1:[0-9]+/\n"))) << o.out;
  EXPECT_NE(o.err.find("stopped by signal 15"), std::string::npos) << o.err;
  const Outcome bad = run({"serve", "--db", db_, "--listen", "localhost"});
  EXPECT_EQ(bad.status, kUsage);
  EXPECT_EQ(bad.err, "pgdta: --listen localhost is not HOST:PORT (as 127.0.0.1:8080)\n");
}

// The demo's page: its login is an admin whose password is the setting's
// (not shown), or one made up for this demo and shown, never one written in
// the program.
TEST_P(Web, DemoServeTellsItsAddressAndALogin) {
  stop();
  const std::string demo = another_db("demo");
  Launch launch;
  launch.kill_at = std::chrono::milliseconds(2500);
  launch.signal = SIGTERM;
  std::vector<std::string> passwords;
  for (const char* given : {"from-the-setting", ""}) {
    SCOPED_TRACE(given);
    setenv("PGDTA_DEMO_PASSWORD", given, 1);
    const Outcome o = run({"demo", "--serve", "--db", demo, "--listen", "127.0.0.1:0"}, launch);
    unsetenv("PGDTA_DEMO_PASSWORD");
    EXPECT_EQ(o.status, kDone) << o.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.out, m, std::regex("The demo's web page: http://127\\.0\\.0\\.1:[0-9]+/\n"
                                                       "Log in as demo with the password (.+)\n")))
        << o.out;
    passwords.push_back(m[1]);
    if (*given != '\0') {
      EXPECT_EQ(o.out.find(given), std::string::npos) << o.out;
    }
    EXPECT_EQ(open(demo).rows("SELECT NAME, ROLE FROM PGDTA_USER"), std::vector<std::string>{"demo|admin"});
  }
  EXPECT_EQ(passwords[0], "in PGDTA_DEMO_PASSWORD");
  EXPECT_TRUE(std::regex_match(passwords[1], std::regex("[0-9a-f]{16}"))) << passwords[1];
}

TEST_P(Web, UserAddTakesThePasswordFromStandardInputOnlyAndChecksIt) {
  const Outcome shorter = run({"user", "add", "dan", "--role", "clerk", "--db", db_, "--password-stdin"}, "short\n");
  EXPECT_EQ(shorter.status, kUsage);
  EXPECT_EQ(shorter.err, "pgdta: the password has 5 characters; it needs 8 at least\n");
  const Outcome twice = run({"user", "add", "carl", "--role", "clerk", "--db", db_, "--password-stdin"}, "long-enough\n");
  EXPECT_EQ(twice.status, kBadInput);
  const Outcome no_tty = run({"user", "add", "dan", "--role", "clerk", "--db", db_});
  EXPECT_EQ(no_tty.status, kUsage);
  EXPECT_NE(no_tty.err.find("--password-stdin"), std::string::npos) << no_tty.err;
  const Outcome odd = run({"user", "add", "d an", "--role", "clerk", "--db", db_, "--password-stdin"}, "long-enough\n");
  EXPECT_EQ(odd.status, kUsage);
  const auto hashes = open().rows("SELECT NAME, ROLE, substr(HASH, 1, 10) FROM PGDTA_USER ORDER BY NAME");
  EXPECT_EQ(hashes, (std::vector<std::string>{"ada|admin|$argon2id$", "carl|clerk|$argon2id$", "vera|viewer|$argon2id$"}));
}

PGDTA_ON_BOTH_STORES(Web);

// A free port of 127.0.0.1 for a server of the test's to take.
int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                     getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(s);
  return bound ? ntohs(address.sin_port) : 0;
}

// The journal mode the header of an SQLite file says: 1 rollback, 2 WAL.
int journal_version(const std::string& path) {
  std::array<char, 20> head{};
  std::ifstream(path, std::ios::binary).read(head.data(), head.size());
  return head[18];
}

// A payroll whose settle takes a moment.
class WebUnderLoad : public Web {
 protected:
  [[nodiscard]] int loans() const override { return 6000; }

  // What of period P1's run is in the database: its runs, results and postings.
  std::string run_rows() { return open().rows("SELECT count(*) FROM RUN")[0] + " run(s), " +
                                  open().rows("SELECT count(*) FROM RESULT")[0] + " result(s), " +
                                  open().rows("SELECT count(*) FROM TAB_N")[0] + " posting(s)"; }
};

// Readers never hold off a settle's commit: one keeps a read open over the
// whole settle (a slow page; the settle waits for locks only 500 ms), and
// pages are read all the while. Each read sees the run's postings all or none.
TEST_P(WebUnderLoad, ASettleCommitsWhileReadersReadAndEachSeesTheRunWholeOrAbsent) {
  stop();
  start(std::size_t{16} << 20, 500);
  const Login clerk = login("carl");
  const Login viewer = login("vera");
  Db slow = open();
  slow.exec(server() ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN");
  ASSERT_EQ(slow.rows("SELECT count(*) FROM TAB_N"), std::vector<std::string>{"0"});

  struct Seen {
    int none = 0;                       // the period has no run yet
    std::vector<std::int64_t> postings;  // the run's, as one read saw them
    std::vector<std::string> odd;
  };
  std::atomic<bool> settled{false};
  std::vector<Seen> seen(4);
  std::vector<std::thread> readers;
  for (Seen& s : seen) {
    readers.emplace_back([&] {
      // Once more after the settle has answered.
      for (bool last = false; !last;) {
        last = settled;
        const auto r = get(viewer, "/api/postings?period=P1");
        if (!r) {
          s.odd.emplace_back("no answer");
        } else if (r->status == 422 && message_of(r).find("has no run") != std::string::npos) {
          ++s.none;
        } else if (r->status == 200) {
          s.postings.push_back(json::parse(r->body)["postings"]["totals"]["postings"].get<std::int64_t>());
        } else {
          s.odd.push_back(std::to_string(r->status) + " " + r->body);
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto r = post(clerk, "/api/settle", {{"period", "P1"}});
  settled = true;
  for (std::thread& t : readers) t.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  // The slow read still sees the payroll as it was when it began.
  EXPECT_EQ(slow.rows("SELECT count(*) FROM TAB_N"), std::vector<std::string>{"0"});
  slow.exec("COMMIT");
  const std::int64_t all = std::stoll(open().rows("SELECT count(*) FROM TAB_N")[0]);
  ASSERT_GT(all, loans());
  int before = 0;
  int after = 0;
  for (const Seen& s : seen) {
    for (const std::int64_t n : s.postings) EXPECT_EQ(n, all) << "a read saw part of the run";
    EXPECT_EQ(s.odd, std::vector<std::string>{});
    before += s.none;
    after += static_cast<int>(s.postings.size());
  }
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
}

// The program stopped by SIGTERM while a settle it was asked for runs: once
// stopped it lets the settle finish; stopped twice, the settle rolls back.
// Either way it ends with status 0, the run whole or absent, the database
// passing check, and an SQLite file back in the rollback journal. Killed
// once the settle has answered, it leaves an SQLite file in WAL mode with
// the run in its log, which the next command takes back, the run whole.
TEST_P(WebUnderLoad, ServeStoppedDuringASettleKeepsTheRunWholeOrAbsent) {
  stop();
  const std::string whole = "1 run(s), " + std::to_string(loans()) + " result(s), ";
  const std::string absent = "0 run(s), 0 result(s), 0 posting(s)";
  std::string postings;  // of the whole run, once one was
  struct Case {
    std::string name;
    int signal;
    int times;
    bool after_answer;
  };
  for (const Case& c : {Case{"SIGTERM", SIGTERM, 1, false}, Case{"SIGTERM twice", SIGTERM, 2, false},
                        Case{"SIGKILL after the answer", SIGKILL, 1, true}}) {
    SCOPED_TRACE(c.name);
    port_ = free_port();
    std::promise<pid_t> child;
    Launch launch;
    launch.started = [&child](pid_t pid) { child.set_value(pid); };
    auto served = std::async(std::launch::async, [&] {
      return run({"serve", "--db", db_, "--listen", "127.0.0.1:" + std::to_string(port_)}, launch);
    });
    const pid_t pid = child.get_future().get();
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
      up = static_cast<bool>(client().Get("/login"));
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up);
    const Login clerk = login("carl");
    // How long the settle takes, from its dry run.
    const auto dry_start = std::chrono::steady_clock::now();
    ASSERT_EQ(post(clerk, "/api/settle", {{"period", "P1"}, {"dry_run", "1"}})->status, 200);
    const auto took = std::chrono::steady_clock::now() - dry_start;
    auto settle = std::async(std::launch::async, [&] {
      const auto r = post(clerk, "/api/settle", {{"period", "P1"}});
      return r ? r->status : 0;
    });
    int answered = 0;
    if (c.after_answer) {
      answered = settle.get();
    } else {
      std::this_thread::sleep_for(took / 2);
    }
    for (int i = 0; i < c.times; ++i) {
      kill(pid, c.signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!c.after_answer) answered = settle.get();
    const Outcome o = served.get();
    if (c.signal == SIGTERM) {
      EXPECT_EQ(o.status, kDone) << o.err;
      EXPECT_FALSE(o.killed);
      EXPECT_NE(o.err.find("stopped by signal 15"), std::string::npos) << o.err;
    } else if (!server()) {
      EXPECT_TRUE(fs::exists(db_ + "-wal"));
      EXPECT_EQ(journal_version(db_), 2);
    }
    const std::string state = run_rows();
    if (c.times == 1) {
      EXPECT_EQ(answered, 200);
      ASSERT_EQ(state.substr(0, whole.size()), whole);
      if (postings.empty()) postings = state.substr(whole.size());
      EXPECT_EQ(state, whole + postings);
    } else {
      EXPECT_TRUE(state == absent || state == whole + postings) << state;
      // The answer, when one came, tells which ("the server is stopping;
      // nothing was written").
      if (answered == 200) {
        EXPECT_EQ(state, whole + postings);
      } else if (answered != 0) {
        EXPECT_EQ(state, absent);
      }
    }
    const Outcome checked = run({"check", "--db", db_});
    EXPECT_EQ(checked.status, kDone) << checked.out << checked.err;
    if (!server()) {
      EXPECT_FALSE(fs::exists(db_ + "-wal"));
      EXPECT_EQ(journal_version(db_), 1);
    }
    if (state != absent) {
      ASSERT_EQ(run({"discard", "--db", db_, "--period", "P1"}).status, kDone);
    }
  }
}

PGDTA_ON_BOTH_STORES(WebUnderLoad);

}  // namespace
