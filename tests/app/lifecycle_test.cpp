// A loan's life as the program shows it: loans, statement, periods; reopening
// a closed period; a database of an older layout brought up to date.
#include <nlohmann/json.hpp>

#include <functional>
#include <regex>

#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;
using nlohmann::json;

// Two periods of the fixture's 30-day payroll and three loans: one that pays
// off in the first period, one that goes on, one no period posts for.
class Life : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29'), ('P3', 'M', '2024-03-31');"
        "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('A', 'E1', 'FIX', 100, '2024-01-01', 360, 30, 2, 0, NULL, 150),"
        "('B', 'E1', 'FIX', 1000, '2024-01-01', 360, 30, 2.5, 0, '2023-12-31', 100),"
        "('C', 'E2', 'FIX', 500, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  }
  void settle_and_close(const std::string& period, std::vector<std::string> more = {}) {
    const Outcome s = settle(period, more);
    ASSERT_EQ(s.status, kDone) << s.err;
    const Outcome c = run({"close", "--db", db_, "--period", period});
    ASSERT_EQ(c.status, kDone) << c.err;
  }
  json command(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--db", db_});
    args.insert(args.end(), {"--format", "json"});
    const Outcome o = run(args);
    EXPECT_EQ(o.status, kDone) << o.err;
    return o.status == kDone ? json::parse(o.out) : json();
  }
};

TEST_P(Life, LoansShowWhereEachStands) {
  settle_and_close("P1", {"--loan", "A", "--loan", "B"});
  const json loans = command({"loans"});
  ASSERT_EQ(loans.size(), 3u);
  const auto row = [](const json& l) {
    return l["loan"].get<std::string>() + " " + l["status"].get<std::string>() + " " +
           std::to_string(std::llround(l["balance"].get<double>() * 100)) + " " + std::to_string(l["posted"].get<int>()) +
           " " + (l["last_deduction"].is_null() ? "-" : l["last_deduction"].get<std::string>());
  };
  // A: 2.00 interest and its whole 100 of capital; B: 25 and 75.
  EXPECT_EQ(row(loans[0]), "A paid off 0 1 2024-01-31");
  EXPECT_EQ(row(loans[1]), "B active 92500 1 2024-01-31");
  EXPECT_EQ(row(loans[2]), "C not started 50000 0 -");

  const json e2 = command({"loans", "--employee", "E2"});
  ASSERT_EQ(e2.size(), 1u);
  EXPECT_EQ(e2[0]["loan"], "C");
  const Outcome table = run({"loans", "--db", db_});
  EXPECT_TRUE(std::regex_search(table.out, std::regex("\nTOTAL +3 loans +1600.00 +1425.00 +202.00\n"))) << table.out;
  for (const auto& [option, value] : {std::pair{"--loan", "Z9"}, std::pair{"--employee", "E9"}}) {
    const Outcome unknown = run({"loans", "--db", db_, option, value});
    EXPECT_EQ(unknown.status, kBadInput);
    EXPECT_NE(unknown.err.find(std::string("'") + value + "'"), std::string::npos) << unknown.err;
  }
  // The loans found before the one that is not are not shown either.
  const Outcome half = run({"loans", "--db", db_, "--loan", "A", "--loan", "B", "--loan", "Z9"});
  EXPECT_EQ(half.status, kBadInput);
  EXPECT_NE(half.err.find("'Z9'"), std::string::npos) << half.err;
  EXPECT_EQ(half.out, "");
}

TEST_P(Life, StatementListsEveryRunInPeriodOrderWithTheBalanceAfterClosedRuns) {
  settle_and_close("P1");
  settle_and_close("P2");
  ASSERT_EQ(settle("P3").status, kDone);
  const json st = command({"statement", "--loan", "B"});
  ASSERT_EQ(st["lines"].size(), 3u);
  std::int64_t balance = 100000;
  for (const json& line : st["lines"]) {
    const std::int64_t capital = std::llround(line["capital"].get<double>() * 100);
    if (line["closed"].get<bool>()) {
      balance -= capital;
      EXPECT_EQ(std::llround(line["balance_after"].get<double>() * 100), balance) << line;
    } else {
      EXPECT_TRUE(line["balance_after"].is_null()) << line;
    }
  }
  EXPECT_EQ(st["lines"][0]["period"], "P1");
  EXPECT_EQ(st["lines"][2]["period"], "P3");
  EXPECT_EQ(std::llround(st["balance"].get<double>() * 100), balance);
  // The balance is the one settle uses.
  const json loans = command({"loans", "--loan", "B"});
  EXPECT_EQ(loans[0]["balance"], st["balance"]);
  const Outcome unknown = run({"statement", "--db", db_, "--loan", "Z9"});
  EXPECT_EQ(unknown.status, kBadInput);
  EXPECT_NE(unknown.err.find("no loan 'Z9'"), std::string::npos) << unknown.err;
}

TEST_P(Life, PeriodsShowRunsAndWhatComesNext) {
  EXPECT_EQ(command({"periods"})["next"][0]["period"], "P1");
  settle_and_close("P1");
  ASSERT_EQ(settle("P2").status, kDone);
  const json p = command({"periods"});
  ASSERT_EQ(p["periods"].size(), 3u);
  EXPECT_EQ(p["periods"][0]["state"], "closed");
  const json run1 = p["periods"][0]["runs"][0];
  EXPECT_EQ(run1["loans"], 3);
  EXPECT_FALSE(run1["closed_at"].is_null());
  EXPECT_EQ(std::llround((run1["interest"].get<double>() + run1["capital"].get<double>()) * 100),
            std::llround(open().real("SELECT sum(BOOKED) FROM TAB_N WHERE RUN_ID = 1") * 100))
      << run1;
  EXPECT_EQ(p["periods"][1]["state"], "settled");
  EXPECT_TRUE(p["periods"][1]["runs"][0]["closed_at"].is_null());
  EXPECT_EQ(p["periods"][2]["state"], "not settled");
  ASSERT_EQ(p["next"].size(), 1u) << p;
  EXPECT_EQ(p["next"][0]["payroll"], "M");
  EXPECT_EQ(p["next"][0]["period"], "P2");
  EXPECT_EQ(p["next"][0]["action"], "close");
  EXPECT_NE(p["next"][0]["step"].get<std::string>().find("close period 'P2'"), std::string::npos) << p;
}

TEST_P(Life, ReopenUndoesTheClose) {
  settle_and_close("P1");
  const std::string postings = "SELECT N_PRESTAMO, ROLE, BOOKED FROM TAB_N ORDER BY SEQ";
  const auto postings_before = open().rows(postings);
  const json loans_before = command({"loans"});
  const Outcome reopened = run({"reopen", "--db", db_, "--period", "P1"});
  ASSERT_EQ(reopened.status, kDone) << reopened.err;
  EXPECT_NE(reopened.out.find("reopened run 1 of period P1; 3 loan(s)"), std::string::npos) << reopened.out;
  {
    Db db = open();
    // The dates before the close, and the capital no longer counts.
    EXPECT_EQ(db.rows("SELECT N_PRESTAMO, coalesce(F_ULT_DSCTO, '-') FROM MSP ORDER BY 1"),
              (std::vector<std::string>{"A|-", "B|2023-12-31", "C|-"}));
    EXPECT_EQ(db.rows("SELECT CLOSED, coalesce(CLOSED_AT, '-') FROM RUN"), std::vector<std::string>{"0|-"});
  }
  const json loans = command({"loans"});
  for (const json& l : loans) EXPECT_EQ(l["balance"], l["amount"]) << l;
  EXPECT_EQ(command({"periods"})["next"][0]["step"].get<std::string>().rfind("close period 'P1'", 0), 0u);

  // Closed again: the ledger as it was after the first close.
  ASSERT_EQ(run({"close", "--db", db_, "--period", "P1"}).status, kDone);
  EXPECT_EQ(command({"loans"}), loans_before);
  // Reopened and settled again, replacing the run, then closed: the same
  // postings and balances.
  ASSERT_EQ(run({"reopen", "--db", db_, "--period", "P1"}).status, kDone);
  settle_and_close("P1");
  EXPECT_EQ(command({"loans"}), loans_before);
  EXPECT_EQ(open().rows(postings), postings_before);
  EXPECT_EQ(open().rows("SELECT ID, CLOSED FROM RUN"), std::vector<std::string>{"2|1"});
}

TEST_P(Life, ReopenRefusals) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string period;
    std::string message;
  };
  const std::vector<Case> cases{
      {"no such period", [] {}, "P9", "no period 'P9'"},
      {"nothing closed", [] {}, "P1", "period 'P1' has no closed run to reopen"},
      {"a later run for a loan of this run",
       [this] {
         settle_and_close("P1");
         ASSERT_EQ(settle("P2", {"--loan", "B"}).status, kDone);
       },
       "P1", "of period 'P2', which ends later, settled loan 'B'"},
      {"a later closed period",
       [this] {
         settle_and_close("P1", {"--loan", "A"});
         settle_and_close("P2", {"--loan", "B"});
       },
       "P1", "period 'P2', which ends later (2024-02-29), has closed run"},
      {"closed before the layout kept the dates",
       [this] {
         settle_and_close("P1");
         sql("UPDATE RUN SET CLOSED_AT = NULL");
       },
       "P1", "closed by a pgdta of layout version 2 or older"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM TAB_N; DELETE FROM RESULT; DELETE FROM RRU; DELETE FROM RUN; DELETE FROM CLOSED_CAPITAL;"
        "UPDATE MSP SET F_ULT_DSCTO = NULL, CUOTA = CASE N_PRESTAMO WHEN 'A' THEN 150 WHEN 'B' THEN 100 ELSE 0 END");
    c.setup();
    const std::string before = open().dump();
    const Outcome o = run({"reopen", "--db", db_, "--period", c.period});
    EXPECT_EQ(o.status, kBadInput) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(open().dump(), before);
  }
}

// Layout version 8 indexed the postings by loan first (TAB_N_BALANCE);
// version 7 had no RUN.SETTLED_BY, CLOSED_BY and no PGDTA_USER; version 5 had
// no DEDUCTIBLE and SHORTFALL (nor any version before it); version 3 had no
// EVT (nor version 4), no payroll type of a loan and no RUN.DECIMALS, SKIPPED
// and NOTE; version 2 had no RUN.CLOSED_AT and no RESULT.PREV_F_ULT_DSCTO;
// the first layout had neither booked amounts, roles nor balances. init
// brings each up to version 9 with the postings indexed by run, places every
// loan in the payroll type it was settled in, and loses no row.
TEST_P(Life, OlderLayoutsAreBroughtUpToDate) {
  PGDTA_SQLITE_ONLY("the older layouts are those of SQLite files; a server's tables begin at layout version 3");
  settle_and_close("P1");
  ASSERT_EQ(settle("P2").status, kDone);
  const std::string rows_of =
      "SELECT (SELECT group_concat(N_PRESTAMO || F_ULT_DSCTO) FROM MSP), (SELECT count(*) FROM TAB_N), "
      "(SELECT group_concat(ID || CLOSED) FROM RUN), (SELECT count(*) FROM RESULT), (SELECT count(*) FROM RRU), "
      "(SELECT count(*) FROM CPR)";
  const auto rows_before = open().rows(rows_of);
  const std::string version8 =
      "DROP INDEX TAB_N_RUN_LOAN; CREATE INDEX TAB_N_BALANCE ON TAB_N (N_PRESTAMO, ROLE, RUN_ID, BOOKED);";
  const std::string version7 = "DROP INDEX TAB_N_RUN_LOAN; DROP INDEX TAB_N_UNBOOKED; DROP INDEX TAB_N_ARREARS; "
                               "CREATE INDEX TAB_N_LOAN ON TAB_N (N_PRESTAMO, RUN_ID);"
                               "ALTER TABLE RUN DROP COLUMN SETTLED_BY; ALTER TABLE RUN DROP COLUMN CLOSED_BY; "
                               "DROP TABLE PGDTA_USER;";
  const std::string version5 = version7 + "DROP TABLE DEDUCTIBLE; DROP TABLE SHORTFALL;";
  const std::string version4 = version5 + "DROP TABLE EVT;";
  const std::string version3 = version4 +
      "ALTER TABLE MSP DROP COLUMN TNM_ID; ALTER TABLE RUN DROP COLUMN DECIMALS; ALTER TABLE RUN DROP COLUMN SKIPPED;"
      "ALTER TABLE RUN DROP COLUMN NOTE;";
  const std::string version2 =
      version3 + "ALTER TABLE RUN DROP COLUMN CLOSED_AT; ALTER TABLE RESULT DROP COLUMN PREV_F_ULT_DSCTO;";
  struct Older {
    std::string made;
    std::string placed;  // the loans' TNM_ID after init: layouts before 4 had none
  };
  const std::vector<Older> olders{
      {version8 + "PRAGMA user_version = 8;", "NULL"},
      {version3 + "PRAGMA user_version = 3;", "M"},
      {version2 + "PRAGMA user_version = 2;", "M"},
      {version2 + "ALTER TABLE TAB_N DROP COLUMN BOOKED; ALTER TABLE TAB_N DROP COLUMN ROLE;"
                  "ALTER TABLE RESULT DROP COLUMN BALANCE; PRAGMA user_version = 0;",
       "M"}};
  for (const Older& older : olders) {
    SCOPED_TRACE(older.made);
    const std::string copy = (dir_ / "older.db").string();
    fs::copy_file(db_, copy, fs::copy_options::overwrite_existing);
    Db(copy).exec(older.made);
    const Outcome stale = run({"loans", "--db", copy});
    EXPECT_EQ(stale.status, kBadInput);
    EXPECT_NE(stale.err.find("bring it up to date with 'pgdta init"), std::string::npos) << stale.err;
    const Outcome init = run({"init", "--db", copy});
    ASSERT_EQ(init.status, kDone) << init.err;
    Db db(copy);
    EXPECT_EQ(db.rows("PRAGMA user_version"), std::vector<std::string>{"9"});
    EXPECT_EQ(db.rows(rows_of), rows_before);
    EXPECT_EQ(db.rows("SELECT name FROM sqlite_schema WHERE tbl_name = 'TAB_N' AND type = 'index' AND sql IS NOT NULL "
                      "ORDER BY name"),
              (std::vector<std::string>{"TAB_N_ARREARS", "TAB_N_RUN_LOAN", "TAB_N_UNBOOKED"}));
    EXPECT_EQ(db.rows("SELECT sql FROM sqlite_schema WHERE name = 'TAB_N_RUN_LOAN'"),
              std::vector<std::string>{"CREATE INDEX TAB_N_RUN_LOAN ON TAB_N (RUN_ID, N_PRESTAMO, ROLE, BOOKED)"});
    EXPECT_EQ(db.rows("SELECT DISTINCT TNM_ID FROM MSP"), std::vector<std::string>{older.placed});
    EXPECT_EQ(db.rows("SELECT ROLE, BOOKED FROM TAB_N WHERE RUN_ID = 1 AND N_PRESTAMO = 'B' ORDER BY SEQ"),
              (std::vector<std::string>{"I|25.0", "K|75.0"}));
    // The upgraded file reads as the current one does.
    EXPECT_EQ(run({"loans", "--db", copy}).out, run({"loans", "--db", db_}).out);
    // What the older layout closed cannot be reopened: it kept no dates (or,
    // of layout 8, P2 was settled after it).
    const Outcome reopen = run({"reopen", "--db", copy, "--period", "P1"});
    EXPECT_EQ(reopen.status, kBadInput) << reopen.err;
    EXPECT_EQ(run({"close", "--db", copy, "--period", "P2"}).status, kDone);
    EXPECT_EQ(run({"reopen", "--db", copy, "--period", "P2"}).status, kDone);
  }
}

PGDTA_ON_BOTH_STORES(Life);

}  // namespace
