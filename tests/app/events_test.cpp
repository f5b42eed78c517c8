// A loan's events between payrolls on both stores: a hold passes over one
// period and the loan ends one period later, a write-off takes its balance
// off and closes it; what refuses each, removing them, and the layout that
// keeps them through init, copy and export --all.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

using json = nlohmann::json;

// Each test starts from the same payroll: fourteen monthly periods M01 to M14 and two equal loans,
// L1, which gets the events, and L2, which mostly serves to show that an event on one loan leaves
// the other alone. The helpers drive the program through its commands, and the tests then read the
// tables directly to see what was kept.
class Events : public App {
 protected:
  // The base class sets up the database first. A skip or a fatal failure there returns only from
  // its own SetUp, so it has to be asked for here before any SQL runs on a database that may not
  // exist.
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // P1 stands for January; the months after it follow.
    static const char* const kEnds[] = {"2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31", "2024-06-30",
                                        "2024-07-31", "2024-08-31", "2024-09-30", "2024-10-31", "2024-11-30",
                                        "2024-12-31", "2025-01-31", "2025-02-28"};
    // The first period is renamed so that month(1) names it like the others.
    sql("UPDATE CPR SET ID = 'M01' WHERE ID = 'P1'");
    // i = 0 gives M02, ending 2024-02-29, and i = 12 gives M14, ending 2025-02-28. A twelve-month
    // loan held once ends in M13, which leaves one more period to show that nothing is taken after
    // the end.
    for (int i = 0; i < 13; ++i) sql("INSERT INTO CPR VALUES ('" + month(i + 2) + "', 'M', '" + kEnds[i] + "')");
    // 1200 at 2 % a month in 12 monthly installments, computed by the first
    // run; a second loan of the same payroll goes on as it would.
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1200, '2024-01-01', 360, 30, 0, 0, NULL, 0), "
        "('L2', 'E2', 'FIX', 600, '2024-01-01', 360, 30, 0, 0, NULL, 0)");
  }
  // The zero keeps an ID three characters long, 9 giving M09 and 10 giving M10. The tests rely on
  // that width when they cut "M01|113.47" at fixed positions.
  static std::string month(int n) { return (n < 10 ? "M0" : "M") + std::to_string(n); }

  // Both ends are included, and a period is closed before the next is settled. The function
  // returns void because the ASSERT macros need it; when one fails it leaves this helper only, and
  // the calling test goes on with the failure recorded.
  void settle_and_close(int from, int to) {
    for (int n = from; n <= to; ++n) {
      const Outcome s = settle(month(n));
      ASSERT_EQ(s.status, kDone) << month(n) << ": " << s.err;
      const Outcome c = run({"close", "--db", db_, "--period", month(n)});
      ASSERT_EQ(c.status, kDone) << month(n) << ": " << c.err;
    }
  }
  // The outcome is returned unchecked, since some tests expect the hold to be accepted and others
  // set up a refusal. Further options, such as a reason, go at the end of the command line.
  Outcome hold(const std::string& loan, const std::string& period, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"hold", "--db", db_, "--loan", loan, "--period", period};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  Outcome write_off(const std::string& loan, const std::string& date) {
    return run({"write-off", "--db", db_, "--loan", loan, "--date", date});
  }
  // Each closed run's deduction of the loan, by period: "M01|113.47".
  std::vector<std::string> deductions(const std::string& loan) {
    // A loan can have several postings in a run, so their sum is the deduction: 1200 at 2 % over
    // 12 months gives 1200 * 0.02 / (1 - 1.02^-12) = 113.47. A period without postings gives no
    // row at all, which is how a held month shows up here. Rows follow the period's end, not its
    // ID, and rtrim drops any blanks that pad the ID.
    return open().rows(
        "SELECT rtrim(C.ID) || '|' || printf('%.2f', sum(T.BOOKED)) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID "
        "JOIN CPR C ON C.ID = R.CPR_ID WHERE R.CLOSED = 1 AND T.N_PRESTAMO = '" + loan +
        "' GROUP BY C.ID, C.F_Fin ORDER BY C.F_Fin");
  }
  // The outcome must come from a settle run with --format json, or the parse throws. A loan
  // missing from the report gives a text that equals no status, so the comparison fails with a
  // readable message.
  std::string status_in(const Outcome& settled, const std::string& loan) {
    const json report = json::parse(settled.out);
    for (const json& l : report["loans"]) {
      if (l["loan"] == loan) return l["status"];
    }
    return "(not in the run)";
  }
  json loans_json() { return json::parse(run({"loans", "--db", db_, "--format", "json"}).out); }
};

// The published case: a hold in month 3 of a 12-month loan makes it a
// 13-month loan whose every deduction but the last equals the original
// installment, and which ends at exactly 0.
TEST_P(Events, HoldInMonthThreeMakesATwelveMonthLoanEndInMonthThirteen) {
  settle_and_close(1, 2);
  // Kept before the hold, so that closing the held period can be shown to leave this date where
  // M02 put it.
  const std::string last_deduction = open().rows("SELECT F_ULT_DSCTO FROM MSP WHERE N_PRESTAMO = 'L1'").front();
  const Outcome h = hold("L1", "M03", {"--reason", "unpaid leave"});
  ASSERT_EQ(h.status, kDone) << h.err;

  // The projection passes over the held period and ends a period later.
  const Outcome projected = run({"schedule", "--db", db_, "--loan", "L1", "--format", "json"});
  ASSERT_EQ(projected.status, kDone) << projected.err;
  const json rows = json::parse(projected.out);
  // Two of the twelve installments are taken, so ten are left; the held period adds a row of its
  // own: 1 + 10 = 11, from M03 to M13.
  ASSERT_EQ(rows.size(), 11u) << projected.out;
  EXPECT_EQ(rows[0]["period_end"], "2024-03-31");
  EXPECT_EQ(rows[0]["installment"], 0.0);
  EXPECT_EQ(rows.back()["period_end"], "2025-01-31");
  EXPECT_EQ(rows.back()["balance"], 0.0);
  const Outcome table = run({"schedule", "--db", db_, "--loan", "L1", "--periods", "1"});
  EXPECT_NE(table.out.find("M03            2024-03-31 held"), std::string::npos) << table.out;

  const Outcome m3 = run({"settle", "--db", db_, "--period", "M03", "--no-progress", "--format", "json"});
  ASSERT_EQ(m3.status, kDone) << m3.err;
  EXPECT_EQ(status_in(m3, "L1"), "held");
  EXPECT_EQ(status_in(m3, "L2"), "posted");
  ASSERT_EQ(run({"close", "--db", db_, "--period", "M03"}).status, kDone);
  EXPECT_EQ(open().rows("SELECT F_ULT_DSCTO FROM MSP WHERE N_PRESTAMO = 'L1'").front(), last_deduction)
      << "the held period does not move the last deduction";
  // This runs one period past the expected end in M13. A deduction wrongly taken in M14 would then
  // appear as a thirteenth entry below.
  settle_and_close(4, 14);

  const std::vector<std::string> taken = deductions("L1");
  // M01, M02 and M04 to M13 make twelve; the held M03 has no entry.
  ASSERT_EQ(taken.size(), 12u);
  EXPECT_EQ(taken.front().substr(0, 4), "M01|");
  EXPECT_EQ(taken.back().substr(0, 4), "M13|") << "the last installment one period later";
  // Cutting the first four characters, "M01|", leaves the amount as text. Comparing texts of two
  // decimals asks for equality to the cent.
  const std::string installment = taken.front().substr(4);
  // The last entry is left out because rounding to the cent leaves a difference that only the
  // final installment can absorb.
  for (std::size_t i = 0; i + 1 < taken.size(); ++i) {
    EXPECT_EQ(taken[i].substr(4), installment) << taken[i];
    EXPECT_NE(taken[i].substr(0, 3), "M03");
  }
  EXPECT_NE(taken.back().substr(4), installment) << "the residue goes on the last";
  // Role K is the capital part of the postings. Its sum has to be the amount lent exactly,
  // whatever the rounding of single installments.
  EXPECT_EQ(open().rows("SELECT printf('%.2f', sum(BOOKED)) FROM TAB_N WHERE ROLE = 'K' AND N_PRESTAMO = 'L1'"),
            std::vector<std::string>{"1200.00"});
  for (const json& l : loans_json()) {
    EXPECT_EQ(l["balance"], 0.0) << l;
    EXPECT_EQ(l["status"], "paid off") << l;
  }
  // The other loan was not held: it ended in month 12.
  EXPECT_EQ(deductions("L2").back().substr(0, 4), "M12|");

  // The statement shows the hold among the runs, on its period's end.
  const Outcome st = run({"statement", "--db", db_, "--loan", "L1", "--format", "json"});
  ASSERT_EQ(st.status, kDone) << st.err;
  const json lines = json::parse(st.out)["lines"];
  // Twelve deductions and the hold. Lines are in period order, so index 2 is M03, and its
  // neighbour at index 1 gives the balance that the hold must leave unchanged.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[2]["period"], "M03");
  EXPECT_EQ(lines[2]["event"]["kind"], "hold");
  EXPECT_EQ(lines[2]["event"]["reason"], "unpaid leave");
  EXPECT_EQ(lines[2]["balance_after"], lines[1]["balance_after"]);
  EXPECT_EQ(lines[3]["event"], nullptr);
}

// A write-off takes the balance left on its date off: settle no longer calls
// the loan, and every report says it is written off with a balance of 0.
TEST_P(Events, WriteOffClosesTheLoanInEveryReport) {
  settle_and_close(1, 2);
  // This is the balance that M02's run stored in RESULT, which does not yet have M02's own capital
  // taken off. It is read only to show that the write-off does not use it by mistake.
  const std::string left =
      open().rows("SELECT printf('%.2f', BALANCE) FROM RESULT S JOIN RUN R ON R.ID = S.RUN_ID WHERE R.CPR_ID = 'M02' "
                  "AND S.N_PRESTAMO = 'L1'").front();
  // L2's installment is compared again after M03 is closed, to show that writing off L1 does not
  // make the program compute it anew.
  const std::string before_l2 = open().rows("SELECT CUOTA FROM MSP WHERE N_PRESTAMO = 'L2'").front();
  // A dry run reports success like the real command, so the empty event table is what shows that
  // nothing was written.
  const Outcome dry = run({"write-off", "--db", db_, "--loan", "L1", "--date", "2024-03-10", "--dry-run"});
  ASSERT_EQ(dry.status, kDone) << dry.err;
  EXPECT_EQ(open().count("EVT"), 0);
  const Outcome w = run({"write-off", "--db", db_, "--loan", "L1", "--date", "2024-03-10", "--reason", "left"});
  ASSERT_EQ(w.status, kDone) << w.err;
  // The balance after M02 less M02's capital: what is left on the date.
  const std::string written = open().rows("SELECT printf('%.2f', AMOUNT) FROM EVT").front();
  // The expected amount is built from the postings, apart from the program's own balance. With
  // interest rounded to the cent, M01 pays back 113.47 - 24.00 = 89.47 and M02 113.47 - 22.21 =
  // 91.26, so 1200.00 - 89.47 - 91.26 = 1019.27 is left.
  const std::string after_m2 = open().rows(
      "SELECT printf('%.2f', 1200 - sum(BOOKED)) FROM TAB_N WHERE ROLE = 'K' AND N_PRESTAMO = 'L1'").front();
  EXPECT_EQ(written, after_m2);
  EXPECT_NE(written, left);
  EXPECT_NE(w.out.find(written + " written off on 2024-03-10"), std::string::npos) << w.out;

  const Outcome m3 = run({"settle", "--db", db_, "--period", "M03", "--no-progress", "--format", "json"});
  ASSERT_EQ(m3.status, kDone) << m3.err;
  EXPECT_EQ(status_in(m3, "L1"), "written off");
  EXPECT_EQ(status_in(m3, "L2"), "posted");
  ASSERT_EQ(run({"close", "--db", db_, "--period", "M03"}).status, kDone);
  EXPECT_EQ(open().rows("SELECT count(*) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID WHERE R.CPR_ID = 'M03' AND "
                        "T.N_PRESTAMO = 'L1'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(open().rows("SELECT CUOTA FROM MSP WHERE N_PRESTAMO = 'L2'").front(), before_l2);

  for (const json& l : loans_json()) {
    if (l["loan"] == "L1") {
      EXPECT_EQ(l["balance"], 0.0);
      EXPECT_EQ(l["status"], "written off");
    } else {
      EXPECT_EQ(l["status"], "active");
    }
  }
  const json st = json::parse(run({"statement", "--db", db_, "--loan", "L1", "--format", "json"}).out);
  EXPECT_EQ(st["balance"], 0.0);
  // The two closed deductions and the write-off. The latter stands on its own date, 2024-03-10,
  // and not on the end of M03 as a hold would.
  ASSERT_EQ(st["lines"].size(), 3u) << st;
  EXPECT_EQ(st["lines"][2]["event"]["kind"], "write-off");
  EXPECT_EQ(st["lines"][2]["period_end"], "2024-03-10");
  EXPECT_EQ(st["lines"][2]["balance_after"], 0.0);
  EXPECT_DOUBLE_EQ(st["lines"][2]["event"]["written_off"].get<double>(), std::stod(written));
  const Outcome table = run({"statement", "--db", db_, "--loan", "L1"});
  EXPECT_NE(table.out.find(": " + written + " written off (left)"), std::string::npos) << table.out;
  const Outcome schedule = run({"schedule", "--db", db_, "--loan", "L1"});
  ASSERT_EQ(schedule.status, kDone) << schedule.err;
  EXPECT_NE(schedule.out.find("Ends: the loan was written off on 2024-03-10"), std::string::npos) << schedule.out;
  // Before its date the payoff is what the closed runs left.
  const Outcome quote = run({"schedule", "--db", db_, "--loan", "L1", "--payoff", "2024-03-01", "--format", "csv"});
  // The first of March lies after M02's end and before the write-off, so the quote still shows the
  // full amount. The commas on both sides make the search match a whole CSV field and not part of
  // a longer number.
  EXPECT_NE(quote.out.find("," + written + ","), std::string::npos) << quote.out;
  const Outcome events = run({"events", "--db", db_, "--loan", "L1", "--format", "json"});
  ASSERT_EQ(events.status, kDone) << events.err;
  const json listed = json::parse(events.out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["kind"], "write-off");
  EXPECT_EQ(listed[0]["reason"], "left");
  EXPECT_FALSE(listed[0]["recorded_at"].get<std::string>().empty());

  // Once a period after it is closed, the write-off stands, and so does the
  // period before it.
  const std::string id = open().rows("SELECT ID FROM EVT").front();
  const Outcome removal = run({"remove-event", "--db", db_, "--id", id});
  EXPECT_EQ(removal.status, kBadInput);
  EXPECT_NE(removal.err.find("of period 'M03', ending 2024-03-31, is closed"), std::string::npos) << removal.err;
  // Periods come back from the latest to the earliest: M03 is reopened and its run discarded, so
  // that M02 is the last closed one. What then still refuses M02 is the write-off alone.
  ASSERT_EQ(run({"reopen", "--db", db_, "--period", "M03"}).status, kDone);
  ASSERT_EQ(run({"discard", "--db", db_, "--period", "M03"}).status, kDone);
  const Outcome reopen = run({"reopen", "--db", db_, "--period", "M02"});
  EXPECT_EQ(reopen.status, kBadInput);
  EXPECT_NE(reopen.err.find("loan 'L1' was written off on 2024-03-10 (event " + id + ")"), std::string::npos)
      << reopen.err;
}

// Every refusal names what stands in the way and writes nothing.
TEST_P(Events, RefusalsWriteNothing) {
  // The cases need a second payroll type with a period of its own, and loans tied to a type so
  // that the two can clash. ZERO has an amount of 0 and so counts as paid off; LATE starts in
  // June, after M02 ends.
  sql("INSERT INTO TNM VALUES ('Q', 15); INSERT INTO CPR VALUES ('Q1', 'Q', '2024-01-15');"
      "UPDATE MSP SET TNM_ID = 'M';"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('ZERO', 'E3', 'FIX', 0, '2024-01-01', 360, 30, 0, 0, NULL, 0, 'M'), "
      "('LATE', 'E4', 'FIX', 100, '2024-06-01', 360, 30, 0, 0, NULL, 0, 'M')");
  // Run 1, closed, is the state that the loop below goes back to before each case.
  settle_and_close(1, 1);
  struct Case {
    std::string what;
    std::function<void()> setup;
    std::vector<std::string> args;  // after the command and --db
    std::string message;
  };
  const auto none = [] {};
  // Messages are matched as parts of the error text. Several contain numbers, such as run 2 or
  // event 1, so they hold only because the loop resets the numbering between cases.
  const std::vector<Case> cases{
      {"hold: no such loan", none, {"hold", "--loan", "NO", "--period", "M02"}, "there is no loan 'NO' in MSP"},
      {"hold: no such period", none, {"hold", "--loan", "L1", "--period", "X"}, "there is no period 'X' in CPR"},
      {"hold: another payroll type", none, {"hold", "--loan", "L1", "--period", "Q1"},
       "period 'Q1' is of payroll type 'Q', and loan 'L1' of 'M'"},
      {"hold: a closed period", none, {"hold", "--loan", "L1", "--period", "M01"}, "the period is closed (run 1)"},
      {"hold: a skipped period",
       [this] { ASSERT_EQ(run({"skip", "--db", db_, "--period", "M02"}).status, kDone); },
       {"hold", "--loan", "L1", "--period", "M02"}, "the period is skipped"},
      {"hold: a loan paid off", none, {"hold", "--loan", "ZERO", "--period", "M02"}, "it is paid off"},
      {"hold: before the loan starts", none, {"hold", "--loan", "LATE", "--period", "M02"},
       "it starts on 2024-06-01, after the period ends"},
      {"hold: held already", [this] { ASSERT_EQ(hold("L1", "M02").status, kDone); },
       {"hold", "--loan", "L1", "--period", "M02"}, "loan 'L1' is held in period 'M02' already (event"},
      {"hold: a loan written off", [this] { ASSERT_EQ(write_off("L1", "2024-02-10").status, kDone); },
       {"hold", "--loan", "L1", "--period", "M03"}, "it was written off on 2024-02-10"},
      {"hold: the period's open run settled the loan", [this] { ASSERT_EQ(settle("M02").status, kDone); },
       {"hold", "--loan", "L1", "--period", "M02"},
       "settled loan 'L1' already, on what this would change, and closing it would book that. Discard that run "
       "first (pgdta discard --period 'M02')"},
      {"write-off: no such loan", none, {"write-off", "--loan", "NO", "--date", "2024-02-10"},
       "there is no loan 'NO' in MSP"},
      {"write-off: inside a closed period", none, {"write-off", "--loan", "L1", "--date", "2024-01-20"},
       "period 'M01' of its payroll type, ending 2024-01-31, is closed (run 1), and an event dated inside a closed "
       "period is refused"},
      {"write-off: after a period still to close", none, {"write-off", "--loan", "L1", "--date", "2024-03-10"},
       "period 'M02' ends before it (2024-02-29) and is not closed"},
      {"write-off: a loan paid off", none, {"write-off", "--loan", "ZERO", "--date", "2024-02-10"}, "it is paid off"},
      {"write-off: written off already", [this] { ASSERT_EQ(write_off("L1", "2024-02-10").status, kDone); },
       {"write-off", "--loan", "L1", "--date", "2024-02-20"}, "it was written off on 2024-02-10"},
      {"write-off: an open run settled the loan", [this] { ASSERT_EQ(settle("M02").status, kDone); },
       {"write-off", "--loan", "L1", "--date", "2024-02-10"}, "run 2 of period 'M02' (settled, not closed)"},
      {"remove: no such event", none, {"remove-event", "--id", "9"}, "there is no event 9"},
      {"remove: its period's run is closed",
       [this] {
         ASSERT_EQ(hold("L1", "M02").status, kDone);
         settle_and_close(2, 2);
       },
       {"remove-event", "--id", "1"}, "is closed and stands on it"},
      {"remove: an open run settled the loan held",
       [this] {
         // The hold comes before the settle, so the open run has already passed over the loan
         // because of it. Removing the event now would leave that run resting on a hold that is
         // gone.
         ASSERT_EQ(hold("L1", "M02").status, kDone);
         ASSERT_EQ(settle("M02").status, kDone);
       },
       {"remove-event", "--id", "1"}, "event 1 (hold of loan 'L1' in period 'M02') is not removed: run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows that refer to a run go before the run itself, and run 1 stays. Whatever a case sets up
    // must be undone here, a skipped M02 included, since later cases hold and settle the same
    // period.
    sql(std::string("DELETE FROM EVT; DELETE FROM TAB_N WHERE RUN_ID > 1; DELETE FROM RESULT WHERE RUN_ID > 1; "
                    "DELETE FROM RRU WHERE RUN_ID > 1; DELETE FROM RUN WHERE ID > 1") +
        kKeptCapitalFromPostings);
    // The next run must be number 2 and the next event number 1 again. With false as its third
    // argument, setval makes the given number the next one handed out, hence 2 and 1; SQLite's
    // table keeps the last number used, hence 1 and 0.
    if (server()) {
      sql("SELECT setval(pg_get_serial_sequence('run', 'id'), 2, false); "
          "SELECT setval(pg_get_serial_sequence('evt', 'id'), 1, false)");
    } else {
      sql("UPDATE sqlite_sequence SET seq = CASE name WHEN 'RUN' THEN 1 ELSE 0 END");
    }
    c.setup();
    // The dump is taken after the setup, so a difference can only come from the refused command.
    const std::string before = open().dump();
    std::vector<std::string> args{c.args.front(), "--db", db_};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, kBadInput) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(open().dump(), before);
  }
  // February 2024 has 29 days. A date that does not exist is an error in the command line and gets
  // kUsage, unlike the refusals above, which depend on what the database holds.
  EXPECT_EQ(run({"write-off", "--db", db_, "--loan", "L1", "--date", "2024-02-30"}).status, kUsage);
}

// An event is taken back while no run after it is closed: the loan is then
// settled as if it had never been.
TEST_P(Events, RemovedEventsLeaveTheLoanAsItWas) {
  settle_and_close(1, 1);
  ASSERT_EQ(hold("L1", "M02").status, kDone);
  const Outcome dry = run({"remove-event", "--db", db_, "--id", "1", "--dry-run"});
  ASSERT_EQ(dry.status, kDone) << dry.err;
  EXPECT_EQ(open().count("EVT"), 1);
  const Outcome removed = run({"remove-event", "--db", db_, "--id", "1"});
  ASSERT_EQ(removed.status, kDone) << removed.err;
  EXPECT_EQ(open().count("EVT"), 0);
  const Outcome m2 = run({"settle", "--db", db_, "--period", "M02", "--no-progress", "--format", "json"});
  // With the hold gone, M02 takes its installment as usual.
  EXPECT_EQ(status_in(m2, "L1"), "posted");
  ASSERT_EQ(run({"close", "--db", db_, "--period", "M02"}).status, kDone);

  ASSERT_EQ(write_off("L1", "2024-03-05").status, kDone);
  EXPECT_EQ(loans_json()[0]["balance"], 0.0);
  const Outcome again = run({"remove-event", "--db", db_, "--id", "2"});
  ASSERT_EQ(again.status, kDone) << again.err;
  // The write-off is not a posting to be reversed: taking its event away is enough to bring back
  // the balance and the active status.
  EXPECT_GT(loans_json()[0]["balance"].get<double>(), 0.0);
  EXPECT_EQ(loans_json()[0]["status"], "active");
  EXPECT_EQ(open().rows("SELECT ID FROM EVT"), std::vector<std::string>{});
  // A removed event's number is not given again.
  ASSERT_EQ(hold("L1", "M03").status, kDone);
  // Events 1 and 2 were both removed and the table is empty, yet the new hold gets 3. A number
  // noted elsewhere therefore never comes to mean another event.
  EXPECT_EQ(open().rows("SELECT ID FROM EVT"), std::vector<std::string>{"3"});
}

// check names an event that is not what the ledger records, and settle
// refuses on it.
TEST_P(Events, CheckNamesEventsThatAreNotWhatTheLedgerRecords) {
  // The rows go straight into the table, because the commands would not record them. Event 3 is
  // wrong in two ways, its date and its period, and both must be named; 1.005 has a third decimal
  // where amounts carry two.
  sql("INSERT INTO EVT (ID, N_PRESTAMO, KIND, F_EVT, CPR_ID, AMOUNT) VALUES "
      "(1, 'GONE', 'hold', '2024-01-31', 'M01', NULL), (2, 'L1', 'pause', '2024-01-31', NULL, NULL), "
      "(3, 'L1', 'hold', '31/01/2024', 'NOPE', NULL), (4, 'L2', 'write-off', '2024-01-10', NULL, 1.005)");
  const Outcome o = run({"check", "--db", db_});
  EXPECT_EQ(o.status, kBadInput) << o.out;
  for (const char* problem :
       {"EVT 'event 1': N_PRESTAMO = 'GONE' names no loan in MSP", "EVT 'event 2': KIND = 'pause' is no kind of event",
        "EVT 'event 3': F_EVT = '31/01/2024' is not a date", "EVT 'event 3': CPR_ID = 'NOPE' names no period in CPR",
        "EVT 'event 4': AMOUNT = 1.005 has more decimals than the 2"}) {
    EXPECT_NE(o.out.find(problem), std::string::npos) << problem << "\n" << o.out;
  }
  // M01 has not been settled yet, so the bad events are what stops this run, and the dump shows
  // that it left no rows behind.
  const std::string before = open().dump();
  EXPECT_EQ(settle("M01").status, kBadInput);
  EXPECT_EQ(open().dump(), before);
}

// Events go with the payroll through copy and export --all: the copy holds
// the same loans as the original and settles them the same.
TEST_P(Events, CopyAndWholeExportKeepTheEvents) {
  settle_and_close(1, 1);
  // The comma and the quotation marks in the reason have to survive the quoting of the exported
  // files.
  ASSERT_EQ(hold("L1", "M02", {"--reason", "sick, \"long\""}).status, kDone);
  ASSERT_EQ(write_off("L2", "2024-02-05").status, kDone);
  // The time and the user of the recording are compared too, so a copy that stamped its events
  // anew would fail.
  const std::string events = "SELECT ID, rtrim(N_PRESTAMO), KIND, F_EVT, CPR_ID, AMOUNT, REASON, RECORDED_AT, "
                             "RECORDED_BY FROM EVT ORDER BY ID";
  const auto rows = open().rows(events);
  const std::string loans = run({"loans", "--db", db_}).out;
  const std::string dir = (dir_ / "whole").string();
  ASSERT_EQ(run({"export", "--db", db_, "--all", dir}).status, kDone);
  const std::string imported = another_db("imported");
  const Outcome in = run({"import", "--all", dir, "--db", imported});
  ASSERT_EQ(in.status, kDone) << in.err;
  const std::string copied = another_db("copied");
  ASSERT_EQ(run({"copy", "--from", db_, "--to", copied}).status, kDone);
  for (const std::string& target : {imported, copied}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(open(target).rows(events), rows);
    EXPECT_EQ(run({"loans", "--db", target}).out, loans);
    const Outcome m2 = run({"settle", "--db", target, "--period", "M02", "--no-progress", "--format", "json"});
    ASSERT_EQ(m2.status, kDone) << m2.err;
    EXPECT_EQ(status_in(m2, "L1"), "held");
    EXPECT_EQ(status_in(m2, "L2"), "written off");
    // Numbered on after the events copied.
    ASSERT_EQ(run({"write-off", "--db", target, "--loan", "L1", "--date", "2024-02-20"}).status, kBadInput);
    ASSERT_EQ(run({"discard", "--db", target, "--period", "M02"}).status, kDone);
    ASSERT_EQ(run({"hold", "--db", target, "--loan", "L1", "--period", "M03"}).status, kDone);
    EXPECT_EQ(open(target).rows("SELECT max(ID) FROM EVT"), std::vector<std::string>{"3"});
  }
  const Outcome exported = run({"export", "--db", db_, "--table", "EVT"});
  ASSERT_EQ(exported.status, kDone) << exported.err;
  EXPECT_EQ(exported.out.substr(0, exported.out.find('\n')),
            "ID,N_PRESTAMO,KIND,F_EVT,CPR_ID,AMOUNT,REASON,RECORDED_AT,RECORDED_BY,TERM,PREV_PLAZO");
}

// A database of layout version 4 has no events: init adds their table and
// keeps every row; until then every command asks for it.
TEST_P(Events, InitBringsLayoutFourUpToDate) {
  settle_and_close(1, 1);
  // M02 is left settled but not closed, so that the older database also carries an open run
  // through the change of layout.
  ASSERT_EQ(settle("M02").status, kDone);
  const std::string older = fresh_db("older");
  ASSERT_EQ(run({"copy", "--from", db_, "--to", older}).status, kDone);
  // Undoes on the copy what the layouts after 4 added, as far as this test needs: two columns of
  // RUN and four tables, the events among them. The version number has to be set back as well,
  // since the program goes by it; the server store keeps it in a table and SQLite in the file's
  // user_version.
  open(older).exec(std::string("ALTER TABLE RUN DROP COLUMN SETTLED_BY; ALTER TABLE RUN DROP COLUMN CLOSED_BY; "
                               "DROP TABLE PGDTA_USER; DROP TABLE EVT; DROP TABLE DEDUCTIBLE; DROP TABLE SHORTFALL; ") +
                   (server() ? "UPDATE PGDTA_LAYOUT SET VERSION = 4" : "PRAGMA user_version = 4"));
  // One row sums up the database: loans with their last deduction and installment, runs with their
  // closed flag, and counts or totals of the other tables. It names no column or table that was
  // dropped above, so the same query works before and after init.
  const std::string rows_of =
      "SELECT (SELECT group_concat(rtrim(N_PRESTAMO) || F_ULT_DSCTO || '-' || CUOTA) FROM MSP), (SELECT count(*) FROM TAB_N), "
      "(SELECT sum(BOOKED) FROM TAB_N), (SELECT group_concat(ID || '-' || CLOSED) FROM RUN), (SELECT count(*) FROM RESULT), "
      "(SELECT count(*) FROM CPR), (SELECT count(*) FROM RRU)";
  const auto before = open(older).rows(rows_of);
  const Outcome stale = run({"hold", "--db", older, "--loan", "L1", "--period", "M03"});
  EXPECT_EQ(stale.status, kBadInput);
  EXPECT_NE(stale.err.find("layout version 4, older than this pgdta's 9"), std::string::npos) << stale.err;
  const Outcome init = run({"init", "--db", older});
  ASSERT_EQ(init.status, kDone) << init.err;
  EXPECT_NE(init.out.find("layout version 9"), std::string::npos) << init.out;
  EXPECT_EQ(open(older).rows(server() ? "SELECT VERSION FROM PGDTA_LAYOUT" : "PRAGMA user_version"),
            std::vector<std::string>{"9"});
  EXPECT_EQ(open(older).rows(rows_of), before) << "every row kept";
  EXPECT_EQ(open(older).count("EVT"), 0);
  EXPECT_EQ(run({"loans", "--db", older}).out, run({"loans", "--db", db_}).out);
  // The run settled before the change of layout can still be closed after it, and a hold is then
  // accepted for the next period.
  ASSERT_EQ(run({"close", "--db", older, "--period", "M02"}).status, kDone);
  const Outcome h = run({"hold", "--db", older, "--loan", "L1", "--period", "M03"});
  EXPECT_EQ(h.status, kDone) << h.err;
}

// A TEST_P suite runs only once it is instantiated; this does so for both stores, and server()
// tells the tests which one they are on where the SQL differs.
PGDTA_ON_BOTH_STORES(Events);

}  // namespace
}  // namespace pgdta_test
