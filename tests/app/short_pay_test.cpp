// Short pay on both stores: a limit on what may be deducted from an employee
// in a period (settle --limit, or the table DEDUCTIBLE) deducts the loans
// oldest first, interest before capital, up to it; interest short is owed as
// arrears and recovered first the next period; what was due and short is
// kept per run and loan, and reopen, discard and settling again redo it
// exactly.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

using json = nlohmann::json;

// Runs the program's commands against a test database and reads the result back from their JSON
// and straight from the tables, to pin down what a limited deduction books, owes and recovers.
// SetUp renames the fixture's period to M01, adds two more periods and two loans, and the tests
// then settle, close, reopen and discard those periods in turn. Postings and shortfall rows are
// read by period, so they show the run as it stands after the last settle. Balances and arrears
// count closed runs only, which is why a close comes before they are compared. The database is
// shared by all steps of a test, so each step builds on the one before.
class ShortPay : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    // A skip or a fatal failure inside App::SetUp leaves only that function, so it has to be asked
    // for here; otherwise the SQL below would run without a prepared database.
    if (IsSkipped() || HasFatalFailure()) return;
    // The rename makes the period codes sort in calendar order, M01 to M03, which the queries
    // ordered by CPR_ID further down rely on.
    sql("UPDATE CPR SET ID = 'M01' WHERE ID = 'P1'");
    sql("INSERT INTO CPR VALUES ('M02', 'M', '2024-02-29'), ('M03', 'M', '2024-03-31')");
    // 1200 at 2 % a month in 12 installments: 113.47, of it 24.00 interest
    // in the first month; E2's loan is deducted as it would be.
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1200, '2024-01-01', 360, 30, 0, 0, NULL, 0), "
        "('L3', 'E2', 'FIX', 600, '2024-01-01', 360, 30, 0, 0, NULL, 0)");
  }

  // The loan's postings in the period's run, in order: "A|14.00".
  std::vector<std::string> postings(const std::string& period, const std::string& loan) {
    // Amounts are compared as text with two decimals, and ORDER BY SEQ makes the order of
    // deduction part of what is tested: A (arrears) before I (interest) before K (capital). A loan
    // with nothing deducted gives an empty vector.
    return open().rows(
        "SELECT T.ROLE || '|' || printf('%.2f', T.BOOKED) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID "
        "WHERE R.CPR_ID = '" + period + "' AND T.N_PRESTAMO = '" + loan + "' ORDER BY T.SEQ");
  }
  // The period's SHORTFALL row of the loan: arrears, interest and capital
  // due, then each short.
  std::vector<std::string> shortfall(const std::string& period, const std::string& loan) {
    // Under a limit of 10 the first month reads "0.00 24.00 89.47 / 0.00 14.00 89.47": 24.00
    // interest was due and 10.00 deducted, so 14.00 is short, and all the capital with it. An
    // empty vector means no row was kept. A row is also kept when arrears were due and nothing
    // fell short, as month 2 of the "zero" case shows.
    return open().rows(
        "SELECT printf('%.2f', S.ARREARS) || ' ' || printf('%.2f', S.INTERES) || ' ' || printf('%.2f', S.CAPITAL) "
        "|| ' / ' || printf('%.2f', S.ARREARS_SHORT) || ' ' || printf('%.2f', S.INTERES_SHORT) || ' ' || "
        "printf('%.2f', S.CAPITAL_SHORT) FROM SHORTFALL S JOIN RUN R ON R.ID = S.RUN_ID WHERE R.CPR_ID = '" +
        period + "' AND S.N_PRESTAMO = '" + loan + "'");
  }
  // Each limit is an "EMPLOYEE=AMOUNT" text and becomes its own --limit option, put after the
  // other arguments; more is taken by value because it is extended here.
  Outcome settle_limited(const std::string& period, const std::vector<std::string>& limits,
                         std::vector<std::string> more = {}) {
    for (const std::string& l : limits) {
      more.push_back("--limit");
      more.push_back(l);
    }
    return settle(period, more);
  }
  // Returns nothing because ASSERT_EQ can only be used in a void function.
  void close(const std::string& period) {
    const Outcome c = run({"close", "--db", db_, "--period", period});
    ASSERT_EQ(c.status, kDone) << period << ": " << c.err;
  }
  // The loan's row of balances on the day.
  json balance_of(const std::string& loan, const std::string& as_of) {
    const Outcome o = run({"balances", "--db", db_, "--as-of", as_of, "--no-projection", "--format", "json"});
    const json doc = json::parse(o.out);
    // The document is const, so "loans" must be present: nlohmann's const operator[] does not add
    // a missing key. A loan that is not listed comes back as JSON null.
    for (const json& l : doc["loans"]) {
      if (l["loan"] == loan) return l;
    }
    return nullptr;
  }
  // The settle must have been run with --format json, since parse throws on the plain table; the
  // tests therefore assert the status first.
  json loan_in(const Outcome& settled, const std::string& loan) {
    const json doc = json::parse(settled.out);
    for (const json& l : doc["loans"]) {
      if (l["loan"] == loan) return l;
    }
    return nullptr;
  }
  // Has the program's own check go over the whole database, so that postings, shortfalls and
  // balances are also tested against each other and not just against the expected figures.
  void expect_checked() {
    const Outcome c = run({"check", "--db", db_});
    EXPECT_EQ(c.status, kDone) << c.out << c.err;
  }
};

// One loan of 113.47 (24.00 interest) under a limit in month 1, and what
// month 2 deducts after it.
TEST_P(ShortPay, ALimitCutsInterestThenCapitalAndInterestShortIsRecoveredFirstNextPeriod) {
  struct Case {
    const char* name;
    const char* limit;                        // month 1
    std::vector<std::string> month1;          // L1's postings
    std::vector<std::string> shortfall1;      // its SHORTFALL row, if any
    double balance1;                          // after month 1 closed
    double arrears1;
    // Without a value, month 2 is settled with no limit, so everything still owed is deducted at
    // once.
    std::optional<std::string> month2_limit;
    std::vector<std::string> month2;
    std::vector<std::string> shortfall2;
    double arrears2;                          // after month 2 closed
    const char* status1;
  };
  // In the case of 50, interest takes 24.00 and capital the other 26.00, leaving 63.47 of 89.47
  // short and a balance of 1200 - 26 = 1174. Month 2 then charges 2 % of 1174, 23.48, and the
  // unchanged installment of 113.47 leaves 89.99 for capital. Capital short is thus not carried
  // over as arrears; it just stays in the balance. In the case of 10, the 14.00 of interest short
  // comes first out of month 2's 30, leaving 16.00 for the new 24.00 and 8.00 as the next arrears.
  const std::vector<Case> cases{
      {"above the installment", "200", {"I|24.00", "K|89.47"}, {}, 1110.53, 0.0, std::nullopt,
       {"I|22.21", "K|91.26"}, {}, 0.0, "posted"},
      {"between interest and installment", "50", {"I|24.00", "K|26.00"}, {"0.00 24.00 89.47 / 0.00 0.00 63.47"},
       1174.00, 0.0, std::nullopt, {"I|23.48", "K|89.99"}, {}, 0.0, "short"},
      {"below the interest", "10", {"I|10.00"}, {"0.00 24.00 89.47 / 0.00 14.00 89.47"}, 1200.00, 14.0,
       std::string("30"), {"A|14.00", "I|16.00"}, {"14.00 24.00 89.47 / 0.00 8.00 89.47"}, 8.0, "short"},
      {"zero", "0", {}, {"0.00 24.00 89.47 / 0.00 24.00 89.47"}, 1200.00, 24.0, std::nullopt,
       {"A|24.00", "I|24.00", "K|89.47"}, {"24.00 24.00 89.47 / 0.00 0.00 0.00"}, 0.0, "short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, as the loop's end has undone the runs of the case before.
    const std::string empty = open().dump();
    const Outcome dry = settle_limited("M01", {std::string("E1=") + c.limit}, {"--dry-run", "--format", "json"});
    ASSERT_EQ(dry.status, kDone) << dry.err;
    EXPECT_EQ(open().dump(), empty) << "a dry run writes nothing";
    const Outcome m1 = settle_limited("M01", {std::string("E1=") + c.limit}, {"--format", "json"});
    ASSERT_EQ(m1.status, kDone) << m1.err;
    // Holds the dry run to the same calculation as the real one, loan by loan.
    EXPECT_EQ(json::parse(dry.out)["loans"], json::parse(m1.out)["loans"]) << "the dry run shows the same";
    EXPECT_EQ(loan_in(m1, "L1")["status"], c.status1);
    EXPECT_EQ(loan_in(m1, "L3")["shortfall"], nullptr) << "another employee is not limited";
    EXPECT_EQ(postings("M01", "L1"), c.month1);
    EXPECT_EQ(shortfall("M01", "L1"), c.shortfall1);
    // The balance and the arrears below come from closed runs, so they would not show this month's
    // deduction while M01 is open.
    close("M01");
    EXPECT_6(balance_of("L1", "2024-01-31")["balance"].get<double>(), c.balance1);
    EXPECT_6(balance_of("L1", "2024-01-31")["arrears"].get<double>(), c.arrears1);
    // Only the case "zero" gets here: its run exists and is closed, yet it posted nothing for L1,
    // so F_ULT_DSCTO must keep the NULL it was inserted with.
    if (postings("M01", "L1").empty()) {
      EXPECT_EQ(open().rows("SELECT F_ULT_DSCTO FROM MSP WHERE N_PRESTAMO = 'L1'"), std::vector<std::string>{"NULL"})
          << "nothing deducted moves no deduction date";
    }

    const Outcome m2 = c.month2_limit ? settle_limited("M02", {"E1=" + *c.month2_limit}) : settle("M02");
    ASSERT_EQ(m2.status, kDone) << m2.err;
    EXPECT_EQ(postings("M02", "L1"), c.month2);
    EXPECT_EQ(shortfall("M02", "L1"), c.shortfall2);
    close("M02");
    EXPECT_6(balance_of("L1", "2024-02-29")["arrears"].get<double>(), c.arrears2);
    const json st = json::parse(run({"statement", "--db", db_, "--loan", "L1", "--format", "json"}).out);
    EXPECT_6(st["arrears"].get<double>(), c.arrears2);
    // One line per settled month, also for a month that deducted nothing, as in the case "zero".
    // The computed installment stays 113.47 whatever the limit let through.
    ASSERT_EQ(st["lines"].size(), 2u) << st;
    EXPECT_6(st["lines"][0]["arrears_after"].get<double>(), c.arrears1);
    EXPECT_EQ(st["lines"][0]["computed_installment"], 113.47);
    expect_checked();

    // The later period goes first, because M01 cannot be reopened while a run of M02 rests on it.
    // Both runs are closed, so each is reopened and then discarded, which leaves the loans as the
    // next case expects them.
    for (const char* p : {"M02", "M01"}) {
      ASSERT_EQ(run({"reopen", "--db", db_, "--period", p}).status, kDone);
      ASSERT_EQ(run({"discard", "--db", db_, "--period", p}).status, kDone);
    }
  }
}

// Two loans of one employee: the one that started first is deducted first,
// whatever their numbers; a held loan leaves the whole limit to the other.
TEST_P(ShortPay, TheOldestLoanIsDeductedFirstAndAHeldOneLeavesTheLimitToTheOthers) {
  // 600 over 12 months, started earlier: 56.74, of it 12.00 interest.
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA) VALUES ('L9', 'E1', 'FIX', 600, '2023-12-15', 360, 30, 0, 0, NULL, 0)");
  // L9 started earlier and takes its full 56.74 although its number sorts after L1. That leaves 80
  // - 56.74 = 23.26 for L1, less than its 24.00 interest: 0.74 of interest and all 89.47 of
  // capital are short, 90.21 together.
  const Outcome m1 = settle_limited("M01", {"E1=80"}, {"--format", "json"});
  ASSERT_EQ(m1.status, kDone) << m1.err;
  EXPECT_EQ(postings("M01", "L9"), (std::vector<std::string>{"I|12.00", "K|44.74"}));
  EXPECT_EQ(postings("M01", "L1"), (std::vector<std::string>{"I|23.26"}));
  EXPECT_EQ(loan_in(m1, "L1")["shortfall"]["short"], 90.21);
  EXPECT_EQ(json::parse(m1.out)["totals"]["short"], 90.21);
  const Outcome table = settle_limited("M01", {"E1=80"});
  EXPECT_NE(table.out.find("E1           L1                   113.47        23.26        90.21           0.00"
                           "           0.74          89.47"),
            std::string::npos)
      << table.out;
  close("M01");

  // With L9 held, the whole 80 goes to L1: 0.74 arrears, 24.00 interest, then 55.26 of capital,
  // which leaves 34.21 short. Interest is again 24.00 because M01 deducted none of the capital.
  ASSERT_EQ(run({"hold", "--db", db_, "--loan", "L9", "--period", "M02"}).status, kDone);
  const Outcome m2 = settle_limited("M02", {"E1=80"}, {"--format", "json"});
  ASSERT_EQ(m2.status, kDone) << m2.err;
  EXPECT_EQ(loan_in(m2, "L9")["status"], "held");
  EXPECT_EQ(postings("M02", "L9"), std::vector<std::string>{});
  EXPECT_EQ(postings("M02", "L1"), (std::vector<std::string>{"A|0.74", "I|24.00", "K|55.26"}));
  EXPECT_EQ(shortfall("M02", "L1"), std::vector<std::string>{"0.74 24.00 89.47 / 0.00 0.00 34.21"});
  EXPECT_EQ(loan_in(m2, "L1")["deduction"], 80.0);
  expect_checked();
}

// The period's DEDUCTIBLE row limits the employee; --limit wins over it, and
// says so. Reopening and settling again books the same, and arrears of a
// reopened period no longer count.
TEST_P(ShortPay, ReopenAndSettleAgainBookTheSameAndTheCommandLineWinsOverTheTable) {
  // The row for E9, for whom this test adds no loan, does not stop the run, whereas a --limit
  // naming an employee without a loan of the period's type is refused.
  sql("INSERT INTO DEDUCTIBLE VALUES ('M01', 'E1', 10), ('M01', 'E9', 5)");
  ASSERT_EQ(settle("M01").status, kDone);
  EXPECT_EQ(postings("M01", "L1"), std::vector<std::string>{"I|10.00"});
  // Settling an open period again replaces its run, so the postings read next are those of the
  // limit of 50 alone.
  const Outcome over = settle_limited("M01", {"E1=50"});
  ASSERT_EQ(over.status, kDone) << over.err;
  EXPECT_NE(over.err.find("employee 'E1': --limit 50.00 over DEDUCTIBLE's 10.00"), std::string::npos) << over.err;
  EXPECT_EQ(postings("M01", "L1"), (std::vector<std::string>{"I|24.00", "K|26.00"}));

  // Without --limit the table's 10 applies again, which leaves the 14.00 of arrears that M02 must
  // recover first.
  ASSERT_EQ(settle("M01").status, kDone);
  close("M01");
  ASSERT_EQ(settle("M02").status, kDone);
  const std::string booked =
      "SELECT R.CPR_ID || ' ' || T.N_PRESTAMO || ' ' || T.ROLE || ' ' || printf('%.2f', T.BOOKED) FROM TAB_N T "
      "JOIN RUN R ON R.ID = T.RUN_ID ORDER BY R.CPR_ID, T.SEQ";
  const std::string short_rows =
      "SELECT R.CPR_ID || ' ' || S.N_PRESTAMO || ' ' || printf('%.2f', S.INTERES_SHORT) || ' ' || "
      "printf('%.2f', S.ARREARS) FROM SHORTFALL S JOIN RUN R ON R.ID = S.RUN_ID ORDER BY R.CPR_ID, S.N_PRESTAMO";
  const auto postings_before = open().rows(booked);
  const auto shorts_before = open().rows(short_rows);
  EXPECT_EQ(postings("M02", "L1").front(), "A|14.00");
  const json by_code = json::parse(run({"postings", "--db", db_, "--period", "M02", "--format", "json"}).out);
  // Recovered arrears are posted under the interest code I1 and told apart by their role, so they
  // form an entry of their own in the listing by code.
  EXPECT_EQ(by_code["codes"][0], (json{{"code", "I1"}, {"role", "arrears"}, {"loans", 1}, {"amount", 14.0}}))
      << by_code;

  // Reopen is refused while M02's run stands on what M01 left.
  EXPECT_EQ(run({"reopen", "--db", db_, "--period", "M01"}).status, kBadInput);
  ASSERT_EQ(run({"discard", "--db", db_, "--period", "M02"}).status, kDone);
  // M02 had a row too, though unlimited, because it recovered M01's arrears; only M01's row is
  // left.
  EXPECT_EQ(open().count("SHORTFALL"), 1) << "M02's shortfall went with its run";
  ASSERT_EQ(run({"reopen", "--db", db_, "--period", "M01"}).status, kDone);
  EXPECT_6(balance_of("L1", "2024-01-31")["arrears"].get<double>(), 0.0);
  // M01 is settled over its reopened run, without a discard in between, and must still book the
  // same rows in the same order.
  ASSERT_EQ(settle("M01").status, kDone);
  close("M01");
  ASSERT_EQ(settle("M02").status, kDone);
  EXPECT_EQ(open().rows(booked), postings_before);
  EXPECT_EQ(open().rows(short_rows), shorts_before);
  expect_checked();

  // Copied and moved through files, the arrears stay.
  close("M02");
  const std::string copy = fresh_db("copy");
  ASSERT_EQ(run({"copy", "--from", db_, "--to", copy}).status, kDone);
  const auto balances = [&](const std::string& where) {
    return run({"balances", "--db", where, "--as-of", "2024-02-29", "--no-projection", "--format", "json"}).out;
  };
  EXPECT_EQ(balances(copy), balances(db_));
  const std::string folder = (dir_ / "moved").string();
  ASSERT_EQ(run({"export", "--db", db_, "--all", folder}).status, kDone);
  const std::string moved = fresh_db("moved");
  const Outcome imported = run({"import", "--db", moved, "--all", folder});
  ASSERT_EQ(imported.status, kDone) << imported.err;
  EXPECT_EQ(balances(moved), balances(db_));
  EXPECT_EQ(open(moved).count("DEDUCTIBLE"), 2);
}

// A limit that is not one, or of no employee of the period, is refused with
// status 3, naming it, and nothing is written; so is a table row that is no
// amount, and a shortfall that does not add up is found by check.
TEST_P(ShortPay, BadLimitsAreRefusedByName) {
  // Gives E1 a second loan, without which selecting --loan L1 would cover all of E1's loans and
  // the case of a limit over a partial selection could not arise.
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA) VALUES ('L9', 'E1', 'FIX', 600, '2023-12-15', 360, 30, 0, 0, NULL, 0)");
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const std::vector<Case> cases{
      {{"--limit", "E1=-1"}, "--limit E1=-1: a limit must not be below 0"},
      {{"--limit", "E1=abc"}, "--limit E1=abc: 'abc' is not a number"},
      {{"--limit", "E1=1.005"}, "1.005 has more decimals than the 2"},
      {{"--limit", "E1"}, "--limit E1 is not EMPLOYEE=AMOUNT"},
      {{"--limit", "E7=10"}, "employee 'E7' has no loan of payroll type 'M', that of period 'M01'"},
      {{"--limit", "E1=10", "--limit", "E1=20"}, "employee 'E1' is given twice"},
      {{"--limit", "E1=10", "--loan", "L1"}, "only 1 of them are selected: settle them together (--employee E1)"},
      {{"--limit", "E2=10", "--employee", "E1"}, "no loan of employee 'E2' is selected"},
      {{"--limit", "E1=10", "--type", "C"}, "a run of type C deducts nothing"},
  };
  // One dump serves for all the cases, since a refused settle must leave the database exactly as
  // it was.
  const std::string before = open().dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const Outcome o = settle("M01", c.args);
    EXPECT_EQ(o.status, kBadInput) << o.out << o.err;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    EXPECT_EQ(open().dump(), before);
  }
  const Outcome imported = run({"import", "--db", db_, "--table", "DEDUCTIBLE",
                                write("deductible.csv", "CPR_ID,EMPLEADO,AMOUNT\nM01,E1,-5\n")});
  EXPECT_EQ(imported.status, kBadInput);
  EXPECT_NE(imported.err.find("deductible.csv line 2: AMOUNT = -5.0 must not be negative"), std::string::npos)
      << imported.err;
  EXPECT_EQ(open().dump(), before);
  // Written straight into the table, the negative amount bypasses the check import makes, so
  // settle has to find it itself.
  sql("INSERT INTO DEDUCTIBLE VALUES ('M01', 'E1', -5)");
  const Outcome table = settle("M01");
  EXPECT_EQ(table.status, kBadInput);
  EXPECT_NE(table.err.find("DEDUCTIBLE 'M01, E1': AMOUNT = -5.0 must not be negative"), std::string::npos) << table.err;
  sql("UPDATE DEDUCTIBLE SET AMOUNT = 10");

  // The limit of 10 goes to L9, the older loan, against its 12.00 interest. L1 gets nothing, so
  // its row must say 24.00 interest short.
  ASSERT_EQ(settle("M01").status, kDone);
  close("M01");
  expect_checked();
  // 13 short of 24.00 due would mean 11.00 deducted, but the run posted 0.00 for L1; check
  // compares the two and names the row.
  sql("UPDATE SHORTFALL SET INTERES_SHORT = 13 WHERE N_PRESTAMO = 'L1'");
  const Outcome c = run({"check", "--db", db_});
  EXPECT_EQ(c.status, kBadInput) << c.out;
  EXPECT_NE(c.out.find("SHORTFALL 'run 1, L1': INTERES_SHORT = 13.0 leaves 11.00 deducted of the 24.00 due, and the "
                       "run posted 0.00"), std::string::npos) << c.out;
  sql("UPDATE SHORTFALL SET INTERES_SHORT = 14; DELETE FROM SHORTFALL");
  // A posting of role A needs a SHORTFALL row telling what arrears were due. The table has just
  // been emptied, so check must report this one; sequence 99 keeps clear of the run's own
  // postings.
  sql("INSERT INTO TAB_N (RUN_ID, SEQ, N_PRESTAMO, CODIGO, VALOR, BOOKED, ROLE) VALUES (1, 99, 'L1', 'I1', 1, 1, 'A')");
  const Outcome orphan = run({"check", "--db", db_});
  EXPECT_EQ(orphan.status, kBadInput) << orphan.out;
  EXPECT_NE(orphan.out.find("recovers arrears of loan 'L1', and SHORTFALL has no row"), std::string::npos)
      << orphan.out;
}

// A database of layout version 5 has neither table: init adds them and
// keeps every row; until then settle asks for it.
TEST_P(ShortPay, InitBringsLayoutFiveUpToDate) {
  ASSERT_EQ(settle("M01").status, kDone);
  close("M01");
  const std::string older = fresh_db("older");
  ASSERT_EQ(run({"copy", "--from", db_, "--to", older}).status, kDone);
  // Takes out of the copy the tables and columns that layout 5 lacks and sets the version back.
  // The server store keeps its version in a table, SQLite in the file's user_version, hence the
  // two statements.
  open(older).exec(std::string("ALTER TABLE RUN DROP COLUMN SETTLED_BY; ALTER TABLE RUN DROP COLUMN CLOSED_BY; "
                               "DROP TABLE PGDTA_USER; DROP TABLE DEDUCTIBLE; DROP TABLE SHORTFALL; "
                               "ALTER TABLE EVT DROP COLUMN TERM; ALTER TABLE EVT DROP COLUMN PREV_PLAZO; ") +
                   (server() ? "UPDATE PGDTA_LAYOUT SET VERSION = 5" : "PRAGMA user_version = 5"));
  // One row that sums up what init must not disturb: the number and total of the postings, the
  // number of results, and each loan with its installment.
  const std::string rows_of =
      "SELECT (SELECT count(*) FROM TAB_N), (SELECT sum(BOOKED) FROM TAB_N), (SELECT count(*) FROM RESULT), "
      "(SELECT group_concat(rtrim(N_PRESTAMO) || '-' || CUOTA) FROM MSP)";
  const auto before = open(older).rows(rows_of);
  const Outcome stale = run({"settle", "--db", older, "--period", "M02", "--no-progress"});
  EXPECT_EQ(stale.status, kBadInput);
  EXPECT_NE(stale.err.find("layout version 5, older than this pgdta's 9"), std::string::npos) << stale.err;
  const Outcome init = run({"init", "--db", older});
  ASSERT_EQ(init.status, kDone) << init.err;
  EXPECT_EQ(open(older).rows(rows_of), before);
  const Outcome m2 = run({"settle", "--db", older, "--period", "M02", "--no-progress", "--limit", "E1=10"});
  ASSERT_EQ(m2.status, kDone) << m2.err;
  // M01 was settled without a limit and left no shortfall, so the single row is the one M02's
  // limit of 10 causes for E1's only loan here, written to the table init has just added.
  EXPECT_EQ(open(older).count("SHORTFALL"), 1);
}

PGDTA_ON_BOTH_STORES(ShortPay);

}  // namespace
}  // namespace pgdta_test
