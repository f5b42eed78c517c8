// Capital prepaid, or more lent, between payrolls on both stores: reducing
// the term the installment stays and the loan ends sooner, at exactly 0;
// reducing the installment, or lending, it is recomputed and the loan ends
// when it would have; the whole balance pays it off and more is refused. What the schedule projects
// before a prepayment's periods is what settle and close then post.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

using json = nlohmann::json;

// One loan, L1, is carried through monthly periods by driving the commands themselves and reading
// the store back. Each test but the last closes M01 and M02 first, so an event dated in March
// stands on a settled balance with 10 of the 12 installments left. deductions_from() gives what
// was booked and projected() what the schedule foresaw, both as the same text lines, so a test
// compares plan and postings as whole vectors.
class Prepayments : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    // A skip or fatal failure inside App::SetUp() returns only from that call, so without this
    // check the statements below would run against a store that was never set up.
    if (IsSkipped() || HasFatalFailure()) return;
    static const char* const kEnds[] = {"2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31", "2024-06-30",
                                        "2024-07-31", "2024-08-31", "2024-09-30", "2024-10-31", "2024-11-30",
                                        "2024-12-31", "2025-01-31", "2025-02-28"};
    sql("UPDATE CPR SET ID = 'M01' WHERE ID = 'P1'");
    // Period i + 2 takes end date i: i = 0 gives M02 ending 2024-02-29, i = 12 gives M14 ending
    // 2025-02-28. The calendar therefore reaches two periods past the loan's twelfth installment
    // in M12.
    for (int i = 0; i < 13; ++i) sql("INSERT INTO CPR VALUES ('" + month(i + 2) + "', 'M', '" + kEnds[i] + "')");
    // 1200 at 2 % a month in 12 monthly installments, computed by the first run.
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1200, '2024-01-01', 360, 30, 0, 0, NULL, 0)");
  }
  // The zero padding makes the ids sort as text in calendar order, M09 before M10. The SQL in
  // deductions_from() compares them with < and >= and relies on it.
  static std::string month(int n) { return (n < 10 ? "M0" : "M") + std::to_string(n); }

  // Settles and closes the periods `from` to `to`, both included, each one closed before the next
  // is settled. A failed ASSERT leaves only this function, so the calling test goes on with the
  // periods done so far.
  void settle_and_close(int from, int to) {
    for (int n = from; n <= to; ++n) {
      const Outcome s = settle(month(n));
      ASSERT_EQ(s.status, kDone) << month(n) << ": " << s.err;
      const Outcome c = run({"close", "--db", db_, "--period", month(n)});
      ASSERT_EQ(c.status, kDone) << month(n) << ": " << c.err;
    }
  }
  // Only builds the command and hands back its outcome, so the same call serves for prepayments
  // that must succeed and for those that must be refused.
  Outcome pay(const std::string& amount, const std::string& date, const std::string& reduce) {
    return run({"pay", "--db", db_, "--loan", "L1", "--amount", amount, "--date", date, "--reduce", reduce});
  }
  // Each closed run's deduction of the loan from period `from` on, with the
  // balance after it: "2024-03-31|113.47|686.53".
  std::vector<std::string> deductions_from(const std::string& from) {
    // The balance at the start of period `from`: 1200 less the prepayments, plus what was lent,
    // less the capital (role K) booked by closed runs of earlier periods. The events are summed
    // whatever their date, so `from` has to be the period in which they fall. A sum over no rows
    // is NULL in SQL, so at least one event and one earlier closed posting must exist.
    const std::vector<std::string> left = open().rows(
        "SELECT printf('%.2f', (SELECT 1200 - sum(CASE KIND WHEN 'lend' THEN -AMOUNT ELSE AMOUNT END) FROM EVT) - "
        "(SELECT sum(T.BOOKED) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID WHERE R.CLOSED = 1 AND T.ROLE = 'K' AND "
        "R.CPR_ID < '" + from + "'))");
    // From here the balance is kept in whole cents, so taking off one capital after another cannot
    // build up a binary rounding error that would show in the compared text.
    long long balance = std::llround(std::stod(left.front()) * 100);
    std::vector<std::string> out;
    // Each row is "end|all booked|capital booked" for one period. The inner joins leave out a
    // period without postings, so it yields no line at all.
    for (const std::string& row : open().rows(
             "SELECT C.F_Fin || '|' || printf('%.2f', sum(T.BOOKED)) || '|' || printf('%.2f', sum(CASE WHEN T.ROLE "
             "= 'K' THEN T.BOOKED ELSE 0 END)) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID JOIN CPR C ON C.ID = "
             "R.CPR_ID WHERE R.CLOSED = 1 AND C.ID >= '" + from + "' GROUP BY C.ID, C.F_Fin ORDER BY C.F_Fin")) {
      // The capital after the last bar serves only to bring the balance down; the line returned
      // has the new balance in its place. With 719.27 left, a row "2024-03-31|113.47|99.08"
      // becomes "2024-03-31|113.47|620.19".
      const std::size_t bar = row.rfind('|');
      balance -= std::llround(std::stod(row.substr(bar + 1)) * 100);
      out.push_back(row.substr(0, bar) + "|" + fmt2(static_cast<double>(balance) / 100));
    }
    return out;
  }
  // The schedule as the same lines.
  std::vector<std::string> projected() {
    // The schedule already carries the balance after each row, so nothing is computed here. Both
    // amounts go through fmt2() as in deductions_from(), since the comparison is between strings,
    // not numbers.
    const Outcome o = run({"schedule", "--db", db_, "--loan", "L1", "--format", "json"});
    EXPECT_EQ(o.status, kDone) << o.err;
    std::vector<std::string> lines;
    // The parse throws when the command printed no JSON; the check above has by then recorded the
    // command's error text.
    for (const json& r : json::parse(o.out)) {
      lines.push_back(r["period_end"].get<std::string>() + "|" + fmt2(r["installment"].get<double>()) + "|" +
                      fmt2(r["balance"].get<double>()));
    }
    return lines;
  }
  static std::string fmt2(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }
  // Takes the first row of MSP without naming a loan, so it means L1 only while L1 is the only
  // loan. loan() relies on the same.
  double installment() { return std::stod(open().rows("SELECT CUOTA FROM MSP").front()); }
  json loan() { return json::parse(run({"loans", "--db", db_, "--format", "json"}).out).at(0); }
};

// Each way of reducing: what the schedule projects right after the
// prepayment is what settle and close post, period by period, to exactly 0.
TEST_P(Prepayments, ScheduleAfterAPrepaymentIsWhatSettleAndClosePost) {
  // What differs between the two ways of reducing: whether the stored installment must stay, and
  // how many periods the schedule must still show.
  struct Case {
    const char* reduce;
    bool same_installment;
    std::size_t periods_left;  // M03 on
  };
  // About 1019 is owed after M02, so about 719 after the prepayment. At 113.47 a month and 2 %
  // that lasts 6.8 installments, hence 7 periods, the last one smaller. Reducing the installment
  // keeps the 10 that were left of 12.
  for (const Case c : {Case{"term", true, 7}, Case{"installment", false, 10}}) {
    SCOPED_TRACE(c.reduce);
    // Both cases run on the same store, so the second has to find it as SetUp() left it. Rows that
    // name a run go before the runs, and the loan's installment, rate and last deduction date are
    // cleared so that the first settle computes them again.
    sql(std::string("DELETE FROM EVT; DELETE FROM TAB_N; DELETE FROM RESULT; DELETE FROM RRU; DELETE FROM RUN; "
                    "UPDATE MSP SET CUOTA = 0, TASA = 0, F_ULT_DSCTO = NULL") +
        kKeptCapitalFromPostings);
    settle_and_close(1, 2);
    const double before = installment();
    // What was really booked in M01, kept to show at the end that reducing the term left the
    // deduction as it was from the first period on.
    const std::vector<std::string> first = open().rows(
        "SELECT printf('%.2f', sum(BOOKED)) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID WHERE R.CPR_ID = 'M01'");
    const Outcome p = pay("300", "2024-03-10", c.reduce);
    ASSERT_EQ(p.status, kDone) << p.err;
    EXPECT_NE(p.out.find("300.00 prepaid on 2024-03-10"), std::string::npos) << p.out;
    if (c.same_installment) {
      // Compared exactly: reducing the term must not recompute the installment, not even to a
      // value that rounds to the same cents.
      EXPECT_EQ(installment(), before);
    } else {
      // The annuity of 300 over 10 installments is 300 * 0.02 / (1 - 1.02^-10), about 33.40. The
      // two bounds, 20 and 40 below the old installment, hold that figure between them.
      EXPECT_LT(installment(), before - 20) << "300 less over 10 installments at 2 %";
      EXPECT_GT(installment(), before - 40);
    }
    const std::vector<std::string> plan = projected();
    ASSERT_EQ(plan.size(), c.periods_left);
    EXPECT_EQ(plan.back().substr(plan.back().rfind('|')), "|0.00");

    // The last period follows from the plan's length: 7 rows end in M09, 10 rows in M12.
    settle_and_close(3, 2 + static_cast<int>(plan.size()));
    const std::vector<std::string> posted = deductions_from("M03");
    EXPECT_EQ(posted, plan);
    const json l = loan();
    EXPECT_EQ(l["balance"], 0.0) << l;
    EXPECT_EQ(l["status"], "paid off") << l;
    // The capital booked over the loan's whole life is the 1200 lent less the 300 prepaid; the
    // prepayment itself is not among the postings.
    EXPECT_EQ(open().rows("SELECT printf('%.2f', sum(BOOKED)) FROM TAB_N WHERE ROLE = 'K'"),
              std::vector<std::string>{"900.00"});
    // Every deduction after it but the last is the installment stored.
    const std::string each = fmt2(std::round(installment() * 100) / 100);
    // Writing the bound as i + 1 < size() leaves out the last row, which takes whatever remains,
    // and does not wrap around when there are no rows.
    for (std::size_t i = 0; i + 1 < posted.size(); ++i) {
      // The date takes 10 characters and its bar one, so the deduction starts at 11 and runs to
      // the last bar: in "2024-03-31|113.47|620.19" that bar is at 17, which gives 6 characters.
      EXPECT_EQ(posted[i].substr(11, posted[i].rfind('|') - 11), each) << posted[i];
    }
    if (c.same_installment) {
      EXPECT_EQ(each, first.front());
    }
  }
}

// The whole balance pays the loan off: every report says so, settle posts
// nothing more, and the statement shows the prepayment's line.
TEST_P(Prepayments, TheWholeBalancePaysTheLoanOff) {
  settle_and_close(1, 2);
  const std::string left = loan()["balance"].dump();
  // One cent above the balance is the smallest overpayment that can be booked, so this pins the
  // limit exactly; the payment of the balance itself further down must pass.
  const Outcome over = pay(fmt2(std::stod(left) + 0.01), "2024-03-10", "term");
  EXPECT_EQ(over.status, kBadInput);
  EXPECT_NE(over.err.find("it owes " + fmt2(std::stod(left)) + ", and no more than that is paid"), std::string::npos)
      << over.err;
  EXPECT_EQ(open().count("EVT"), 0);
  const Outcome p = pay(fmt2(std::stod(left)), "2024-03-10", "installment");
  ASSERT_EQ(p.status, kDone) << p.err;
  EXPECT_NE(p.out.find("its balance is 0.00 from then on, paid off"), std::string::npos) << p.out;
  EXPECT_EQ(loan()["status"], "paid off");
  EXPECT_EQ(loan()["balance"], 0.0);
  // M03 is settled although nothing is owed: the run has to succeed and report the loan as paid
  // off, and the period has to close even though it holds no postings.
  const Outcome m3 = run({"settle", "--db", db_, "--period", "M03", "--no-progress", "--format", "json"});
  ASSERT_EQ(m3.status, kDone) << m3.err;
  EXPECT_EQ(json::parse(m3.out)["loans"][0]["status"], "paid off");
  ASSERT_EQ(run({"close", "--db", db_, "--period", "M03"}).status, kDone);
  EXPECT_EQ(open().rows("SELECT count(*) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID WHERE R.CPR_ID = 'M03'"),
            std::vector<std::string>{"0"});

  const json st = json::parse(run({"statement", "--db", db_, "--loan", "L1", "--format", "json"}).out);
  EXPECT_EQ(st["balance"], 0.0);
  ASSERT_GE(st["lines"].size(), 3u) << st;
  EXPECT_EQ(st["lines"][2]["event"]["kind"], "pay-installment");
  EXPECT_EQ(st["lines"][2]["balance_after"], 0.0);
  EXPECT_DOUBLE_EQ(st["lines"][2]["event"]["prepaid"].get<double>(), std::stod(left));
  const Outcome table = run({"statement", "--db", db_, "--loan", "L1"});
  EXPECT_NE(table.out.find(": " + fmt2(std::stod(left)) + " prepaid, reducing the installment"), std::string::npos)
      << table.out;
  const json events = json::parse(run({"events", "--db", db_, "--loan", "L1", "--format", "json"}).out);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["kind"], "pay-installment");
  EXPECT_DOUBLE_EQ(events[0]["amount"].get<double>(), std::stod(left));
  // M03 is closed by now and this date falls in M04, so the date is no ground for refusing: the
  // loan's being paid off is.
  const Outcome again = pay("1", "2024-04-10", "term");
  EXPECT_EQ(again.status, kBadInput);
  EXPECT_NE(again.err.find("it is paid off"), std::string::npos) << again.err;
}

// A prepayment's balance is the balance from its date on: as of a day before
// it the balances report leaves it out.
TEST_P(Prepayments, BalancesAsOfADayCountThePrepaymentFromItsDate) {
  settle_and_close(1, 2);
  const double left = loan()["balance"].get<double>();
  ASSERT_EQ(pay("100.50", "2024-03-10", "term").status, kDone);
  // The same report asked for different days, with nothing written in between, so a difference can
  // come only from the day given.
  const auto balance_on = [&](const char* day) {
    const Outcome o = run({"balances", "--db", db_, "--as-of", day, "--format", "json"});
    EXPECT_EQ(o.status, kDone) << o.err;
    return json::parse(o.out)["loans"][0]["balance"].get<double>();
  };
  EXPECT_DOUBLE_EQ(balance_on("2024-03-09"), left);
  // The event's own day already counts it. The difference is rounded to cents because a
  // subtraction of doubles can land slightly beside the decimal amount.
  EXPECT_DOUBLE_EQ(balance_on("2024-03-10"), std::round((left - 100.5) * 100) / 100);
}

// Removing a prepayment puts the balance back and, one that reduced the
// installment, the installment on that balance.
TEST_P(Prepayments, RemovingAPrepaymentPutsTheLoanBack) {
  settle_and_close(1, 2);
  const double before = installment();
  const double left = loan()["balance"].get<double>();
  // A dry run has to succeed as the real one would, yet leave both the event table and the stored
  // installment alone.
  const Outcome dry = run({"pay", "--db", db_, "--loan", "L1", "--amount", "300", "--date", "2024-03-10", "--reduce",
                           "installment", "--dry-run"});
  ASSERT_EQ(dry.status, kDone) << dry.err;
  EXPECT_EQ(open().count("EVT"), 0);
  EXPECT_EQ(installment(), before);
  ASSERT_EQ(pay("300", "2024-03-10", "installment").status, kDone);
  EXPECT_LT(installment(), before);
  const Outcome removed = run({"remove-event", "--db", db_, "--id", open().rows("SELECT ID FROM EVT").front()});
  ASSERT_EQ(removed.status, kDone) << removed.err;
  EXPECT_EQ(open().count("EVT"), 0);
  EXPECT_DOUBLE_EQ(loan()["balance"].get<double>(), left);
  // A tolerance and not equality: the installment is computed anew from a balance already booked
  // in cents, over 10 installments instead of 12, so it may differ from the first one by a
  // fraction of a cent.
  EXPECT_NEAR(installment(), before, 0.005) << "the annuity over the same installments left";
  // Once the period after it is closed it stands, and so does the period
  // before it, on whose balance it was recorded.
  ASSERT_EQ(pay("300", "2024-03-10", "term").status, kDone);
  // Reopening M02 would change the balance on which the prepayment was recorded, so it is refused
  // while the event exists, although M03 is not settled yet.
  const Outcome under = run({"reopen", "--db", db_, "--period", "M02"});
  EXPECT_EQ(under.status, kBadInput);
  EXPECT_NE(under.err.find("loan 'L1' was prepaid on 2024-03-10 (event"), std::string::npos) << under.err;
  // Closing M03 books interest on the reduced balance, and from then on the prepayment can no
  // longer be taken back on its own.
  settle_and_close(3, 3);
  const Outcome stands = run({"remove-event", "--db", db_, "--id", open().rows("SELECT ID FROM EVT").front()});
  EXPECT_EQ(stands.status, kBadInput);
  EXPECT_NE(stands.err.find("(prepayment of loan 'L1' on 2024-03-10) is not removed: run"), std::string::npos)
      << stands.err;
}

// A top-up raises the balance from its date and the installment over the
// installments left: the loan still ends in month 12, at exactly 0, as the
// schedule projected. Taken back, the installment is the annuity again.
TEST_P(Prepayments, LendRaisesTheInstallmentAndEndsWhenItWould) {
  settle_and_close(1, 2);
  const double before = installment();
  const double left = loan()["balance"].get<double>();
  const Outcome dropped = run({"lend", "--db", db_, "--loan", "L1", "--amount", "300", "--date", "2024-03-10"});
  ASSERT_EQ(dropped.status, kDone) << dropped.err;
  EXPECT_NE(dropped.out.find("300.00 lent on 2024-03-10"), std::string::npos) << dropped.out;
  EXPECT_DOUBLE_EQ(loan()["balance"].get<double>(), std::round((left + 300) * 100) / 100);
  // The annuity of 300 over the 10 installments left is about 33.40, so the rise has to lie
  // between 20 and 40.
  EXPECT_GT(installment(), before + 20) << "300 more over 10 installments at 2 %";
  EXPECT_LT(installment(), before + 40);
  const json st = json::parse(run({"statement", "--db", db_, "--loan", "L1", "--format", "json"}).out);
  ASSERT_EQ(st["lines"].size(), 3u) << st;
  EXPECT_EQ(st["lines"][2]["event"]["kind"], "lend");
  EXPECT_DOUBLE_EQ(st["lines"][2]["event"]["lent"].get<double>(), 300.0);
  EXPECT_DOUBLE_EQ(st["lines"][2]["balance_after"].get<double>(), st["balance"].get<double>());

  // Taken back and lent again: the same installment both times.
  const double raised = installment();
  // Removing the event must undo the raise completely. The second lend then starts from the same
  // balance and term, so its installment has to equal the first one to double precision, not just
  // to the cent.
  ASSERT_EQ(run({"remove-event", "--db", db_, "--id", open().rows("SELECT ID FROM EVT").front()}).status, kDone);
  EXPECT_NEAR(installment(), before, 0.005);
  EXPECT_DOUBLE_EQ(loan()["balance"].get<double>(), left);
  ASSERT_EQ(run({"lend", "--db", db_, "--loan", "L1", "--amount", "300", "--date", "2024-03-10"}).status, kDone);
  EXPECT_DOUBLE_EQ(installment(), raised);

  const std::vector<std::string> plan = projected();
  // M03 to M12: the top-up goes into the installment and adds no period.
  ASSERT_EQ(plan.size(), 10u);
  EXPECT_EQ(plan.back().substr(plan.back().rfind('|')), "|0.00");
  EXPECT_EQ(plan.back().substr(0, 10), "2024-12-31");
  settle_and_close(3, 12);
  EXPECT_EQ(deductions_from("M03"), plan);
  EXPECT_EQ(loan()["status"], "paid off");
  // The capital paid back is the first 1200 plus the 300 lent later.
  EXPECT_EQ(open().rows("SELECT printf('%.2f', sum(BOOKED)) FROM TAB_N WHERE ROLE = 'K'"),
            std::vector<std::string>{"1500.00"});
}

// A top-up over a new term: the installment is the annuity of the new
// balance over that many installments, the loan ends with the last of them
// at exactly 0 as the schedule projected, and every report shows the term.
TEST_P(Prepayments, LendOverANewTermEndsWithItsLastInstallment) {
  settle_and_close(1, 2);
  const double before = installment();
  const double left = loan()["balance"].get<double>();
  // The term is passed as text and counts installments from the top-up on, not from the loan's
  // start.
  const auto lend = [this](const char* amount, const char* date, const char* term) {
    return run({"lend", "--db", db_, "--loan", "L1", "--amount", amount, "--date", date, "--term", term});
  };
  const Outcome o = lend("300", "2024-03-10", "6");
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_NE(o.out.find("300.00 lent on 2024-03-10"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("6 installment(s) from then on"), std::string::npos) << o.out;
  // balance * i / (1 - (1 + i)^-n) at 2 % over 6.
  const double owed = std::round((left + 300) * 100) / 100;
  // With about 1319 owed this comes to about 235 a month. The balance is rounded to cents first,
  // because that is the amount the command works on.
  const double expected = owed * 0.02 / (1 - std::pow(1.02, -6));
  EXPECT_NEAR(installment(), expected, 1e-9);
  EXPECT_EQ(open().rows("SELECT Plazo FROM MSP"), std::vector<std::string>{"240"}) << "2 booked and 6 of 30 days";

  // A later top-up's term stands on this one's: this one is not taken back
  // first, and taking both back puts the term and the installment back.
  ASSERT_EQ(lend("100", "2024-03-12", "4").status, kDone);
  // The second term replaces the first and is not added to it: 2 installments booked and 4 to
  // come, at 30 days each, make 180.
  EXPECT_EQ(open().rows("SELECT Plazo FROM MSP"), std::vector<std::string>{"180"});
  const Outcome first_back = run({"remove-event", "--db", db_, "--id", "1"});
  EXPECT_EQ(first_back.status, kBadInput);
  EXPECT_NE(first_back.err.find("event 2, a top-up on 2024-03-12, set the loan's term after it"), std::string::npos)
      << first_back.err;
  // Taken back in the reverse order of recording, each removal restores the term that stood before
  // its event: 180 to 240, then 240 to 360.
  ASSERT_EQ(run({"remove-event", "--db", db_, "--id", "2"}).status, kDone);
  EXPECT_EQ(open().rows("SELECT Plazo FROM MSP"), std::vector<std::string>{"240"});
  EXPECT_NEAR(installment(), expected, 1e-9);
  ASSERT_EQ(run({"remove-event", "--db", db_, "--id", "1"}).status, kDone);
  EXPECT_EQ(open().rows("SELECT Plazo FROM MSP"), std::vector<std::string>{"360"});
  EXPECT_NEAR(installment(), before, 0.005);
  // Recorded once more so that the reports and the payrolls below have exactly one top-up with a
  // term to show.
  ASSERT_EQ(lend("300", "2024-03-10", "6").status, kDone);
  EXPECT_NEAR(installment(), expected, 1e-9);

  const json events = json::parse(run({"events", "--db", db_, "--loan", "L1", "--format", "json"}).out);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["term"], 6);
  const std::string listed = run({"events", "--db", db_, "--loan", "L1"}).out;
  EXPECT_NE(listed.find(" TERM "), std::string::npos) << listed;
  const json st = json::parse(run({"statement", "--db", db_, "--loan", "L1", "--format", "json"}).out);
  ASSERT_EQ(st["lines"].size(), 3u) << st;
  EXPECT_EQ(st["lines"][2]["event"]["term"], 6);
  const std::string table = run({"statement", "--db", db_, "--loan", "L1"}).out;
  EXPECT_NE(table.find("300.00 lent, over 6 installment(s) from here on"), std::string::npos) << table;
  const std::string csv = run({"statement", "--db", db_, "--loan", "L1", "--format", "csv"}).out;
  // The end of the top-up's line: 300.00 lent, the other amounts zero, an empty column, and the
  // new term as the last one.
  EXPECT_NE(csv.find(",300.00,0.00,0.00,0.00,0.00,,6\n"), std::string::npos) << csv;

  const std::vector<std::string> plan = projected();
  ASSERT_EQ(plan.size(), 6u);
  EXPECT_EQ(plan.back().substr(0, 10), "2024-08-31");
  EXPECT_EQ(plan.back().substr(plan.back().rfind('|')), "|0.00");
  for (std::size_t i = 0; i + 1 < plan.size(); ++i) {
    EXPECT_EQ(plan[i].substr(11, plan[i].rfind('|') - 11), fmt2(std::round(expected * 100) / 100)) << plan[i];
  }
  // Two periods are closed and the new term has 6 installments, so the last one is M08, well
  // before the M12 of the first term.
  settle_and_close(3, 8);
  EXPECT_EQ(deductions_from("M03"), plan);
  EXPECT_EQ(loan()["status"], "paid off");
  EXPECT_EQ(open().rows("SELECT printf('%.2f', sum(BOOKED)) FROM TAB_N WHERE ROLE = 'K'"),
            std::vector<std::string>{"1500.00"});
}

// A new term that is not a whole number of installments above 0, or that
// has no installments to be, is refused and nothing is written.
TEST_P(Prepayments, LendOverATermThatIsNoneIsRefused) {
  settle_and_close(1, 2);
  struct Case {
    const char* term;
    const char* says;
  };
  // The term as typed, with a part of the refusal. 0 and -3 are whole numbers that fail the range,
  // so their message differs from that of 1.5 and six, which are not whole numbers at all.
  const Case cases[] = {
      {"0", "--term 0 is not above 0"},
      {"-3", "--term -3 is not above 0"},
      {"1.5", "--term 1.5 is not a whole number of installments above 0"},
      {"six", "--term six is not a whole number of installments above 0"},
      {"", "is not a whole number of installments above 0"},
      {"99999999999", "--term 99999999999 is too long for loan 'L1'"},
  };
  // The text of the whole store is compared after every attempt, so a write to any table it holds
  // shows up and not only a new event.
  const std::string before = open().dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    // A dry run has to refuse the same input with the same message; otherwise it would promise a
    // top-up that the real command then rejects.
    for (const bool dry : {false, true}) {
      std::vector<std::string> args{"lend", "--db", db_, "--loan", "L1", "--amount", "300", "--date", "2024-03-10",
                                    "--term", c.term};
      if (dry) args.push_back("--dry-run");
      const Outcome o = run(args);
      EXPECT_EQ(o.status, kBadInput) << o.out;
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
      EXPECT_EQ(open().dump(), before);
    }
  }
  // A term in installments becomes days through this interval, 6 of them making 180 at 30 days.
  // With 0 there is nothing to multiply by, so the term cannot be stored.
  sql("UPDATE MSP SET Amortizacion = 0");
  // Taken anew, because the UPDATE above has itself changed the store.
  const std::string no_interval = open().dump();
  const Outcome o = run({"lend", "--db", db_, "--loan", "L1", "--amount", "300", "--date", "2024-03-10", "--term", "6"});
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.err.find("it has no installment interval"), std::string::npos) << o.err;
  EXPECT_EQ(open().dump(), no_interval);
}

// A database of layout version 7 has no new terms: init adds their columns
// and keeps the events recorded.
TEST_P(Prepayments, InitBringsLayoutSevenUpToDate) {
  settle_and_close(1, 2);
  ASSERT_EQ(run({"lend", "--db", db_, "--loan", "L1", "--amount", "300", "--date", "2024-03-10"}).status, kDone);
  // Only columns that exist in both layouts are named, so the same query can run before and after
  // the upgrade.
  const std::string kept = "SELECT ID, KIND, F_EVT, AMOUNT, RECORDED_BY FROM EVT";
  const auto events = open().rows(kept);
  open().exec(std::string("ALTER TABLE EVT DROP COLUMN TERM; ALTER TABLE EVT DROP COLUMN PREV_PLAZO; "
                          "ALTER TABLE RUN DROP COLUMN SETTLED_BY; ALTER TABLE RUN DROP COLUMN CLOSED_BY; "
                          "DROP TABLE PGDTA_USER; ") +
              (server() ? "UPDATE PGDTA_LAYOUT SET VERSION = 7" : "PRAGMA user_version = 7"));
  // Even a command that only reads has to refuse an older layout, and its message has to name both
  // versions.
  const Outcome stale = run({"events", "--db", db_, "--loan", "L1"});
  EXPECT_EQ(stale.status, kBadInput);
  EXPECT_NE(stale.err.find("layout version 7, older than this pgdta's 9"), std::string::npos) << stale.err;
  const Outcome init = run({"init", "--db", db_});
  ASSERT_EQ(init.status, kDone) << init.err;
  EXPECT_EQ(open().rows(kept), events);
  // The event recorded before the upgrade gets no term: NULL in both new columns stands for a
  // top-up that left the term as it was.
  EXPECT_EQ(open().rows("SELECT count(*) FROM EVT WHERE TERM IS NULL AND PREV_PLAZO IS NULL"),
            std::vector<std::string>{"1"});
  // The added columns must also be usable: this top-up writes a term next to the older event that
  // has none.
  const Outcome lent = run({"lend", "--db", db_, "--loan", "L1", "--amount", "10", "--date", "2024-03-11", "--term",
                            "3"});
  EXPECT_EQ(lent.status, kDone) << lent.err;
}

// An event that moves the balance stands on the balance the closed periods
// and the events before it left: one dated before it, taking back one under
// it, and reopening a period before it (a skip, or a run that did not settle
// the loan) are refused, and nothing is written.
TEST_P(Prepayments, EventsStandOnTheBalanceTheEarlierOnesLeft) {
  // A second loan makes it possible, further down, to settle a period for one loan and leave L1
  // out of it.
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA) VALUES ('L2', 'E2', 'FIX', 600, '2024-01-01', 360, 30, 0, 0, NULL, 0)");
  settle_and_close(1, 2);
  // Runs a command that must fail and checks the status, a part of the message and that the
  // store's whole text is unchanged. The --db option goes in after the command's name, so `args`
  // must not be empty.
  const auto refused = [this](std::vector<std::string> args, const std::string& says) {
    SCOPED_TRACE(args.front());
    args.insert(args.begin() + 1, {"--db", db_});
    const std::string before = open().dump();
    const Outcome o = run(args);
    EXPECT_EQ(o.status, kBadInput) << o.out;
    EXPECT_NE(o.err.find(says), std::string::npos) << o.err;
    EXPECT_EQ(open().dump(), before);
  };
  ASSERT_EQ(pay("100", "2024-03-20", "term").status, kDone);
  const std::string later = "the prepayment of loan 'L1' on 2024-03-20 (event 1) is dated later";
  refused({"write-off", "--loan", "L1", "--date", "2024-03-10"}, "loan 'L1' is not written off on 2024-03-10: " + later);
  refused({"lend", "--loan", "L1", "--amount", "50", "--date", "2024-03-19"}, later);
  refused({"pay", "--loan", "L1", "--amount", "50", "--date", "2024-03-01", "--reduce", "installment"}, later);
  // The same day as the prepayment is accepted: only a date before the latest event is refused.
  ASSERT_EQ(run({"lend", "--db", db_, "--loan", "L1", "--amount", "50", "--date", "2024-03-20"}).status, kDone);
  // Both events bear the same date, so it is the order of recording that decides which one stands
  // on the other.
  refused({"remove-event", "--id", "1"},
          "event 1 (prepayment of loan 'L1' on 2024-03-20) is not removed: the top-up of loan 'L1' on 2024-03-20 "
          "(event 2) was recorded on the balance it left");
  ASSERT_EQ(run({"remove-event", "--db", db_, "--id", "2"}).status, kDone);
  ASSERT_EQ(run({"remove-event", "--db", db_, "--id", "1"}).status, kDone);

  // M03 skipped, a prepayment dated after it: the skip stands.
  ASSERT_EQ(run({"skip", "--db", db_, "--period", "M03", "--reason", "no payroll"}).status, kDone);
  ASSERT_EQ(pay("100", "2024-04-10", "term").status, kDone);
  // No run settled M03, but the skip closed it, and the prepayment of April was accepted on that
  // ground. The event is number 3: the ids of removed events are not given out again.
  refused({"reopen", "--period", "M03"}, "the prepayment of loan 'L1' on 2024-04-10 (event 3) was recorded on the "
                                         "periods of its payroll type before its date being closed");
  ASSERT_EQ(run({"remove-event", "--db", db_, "--id", "3"}).status, kDone);
  // M04 settled and closed for L2 alone, a top-up of L1 dated after it.
  ASSERT_EQ(settle("M04", {"--loan", "L2"}).status, kDone);
  ASSERT_EQ(run({"close", "--db", db_, "--period", "M04"}).status, kDone);
  ASSERT_EQ(run({"lend", "--db", db_, "--loan", "L1", "--amount", "30", "--date", "2024-05-02"}).status, kDone);
  refused({"reopen", "--period", "M04"}, "the top-up of loan 'L1' on 2024-05-02 (event 4)");
  ASSERT_EQ(run({"remove-event", "--db", db_, "--id", "4"}).status, kDone);
  // With the top-up gone nothing stands on M04 any more, so the reopening refused before now
  // succeeds.
  EXPECT_EQ(run({"reopen", "--db", db_, "--period", "M04"}).status, kDone);
}

// Every refusal names what stands in the way and writes nothing.
TEST_P(Prepayments, RefusalsWriteNothing) {
  settle_and_close(1, 1);
  // One refusal. `setup` brings about the state that stands in the way, and `args` leaves out the
  // command, because each case runs for both pay and lend.
  struct Case {
    std::string what;
    std::function<void()> setup;
    std::vector<std::string> args;  // after --db
    int status;
    std::string message;
  };
  const auto none = [] {};
  // The dates turn on M01 being closed and M02 open: 2024-01-20 lies in the closed period,
  // 2024-03-10 lies beyond the open one, and days in February are acceptable, so there another
  // obstacle must cause the refusal. Values that cannot be read as a number or a date give kUsage,
  // the others kBadInput.
  const std::vector<Case> cases{
      {"no such loan", none, {"--loan", "NO", "--amount", "1", "--date", "2024-02-10"}, kBadInput,
       "there is no loan 'NO' in MSP"},
      {"inside a closed period", none, {"--loan", "L1", "--amount", "1", "--date", "2024-01-20"}, kBadInput,
       "loan 'L1' is not prepaid on 2024-01-20: period 'M01' of its payroll type, ending 2024-01-31, is closed"},
      {"after a period still to close", none, {"--loan", "L1", "--amount", "1", "--date", "2024-03-10"}, kBadInput,
       "period 'M02' ends before it (2024-02-29) and is not closed"},
      {"an open run settled the loan", [this] { ASSERT_EQ(settle("M02").status, kDone); },
       {"--loan", "L1", "--amount", "1", "--date", "2024-02-10"}, kBadInput,
       "run 2 of period 'M02' (settled, not closed)"},
      {"written off",
       [this] { ASSERT_EQ(run({"write-off", "--db", db_, "--loan", "L1", "--date", "2024-02-10"}).status, kDone); },
       {"--loan", "L1", "--amount", "1", "--date", "2024-02-20"}, kBadInput, "it was written off on 2024-02-10"},
      {"more decimals than booked", none, {"--loan", "L1", "--amount", "1.005", "--date", "2024-02-10"}, kBadInput,
       "--amount 1.005 has more decimals than the 2"},
      {"nothing paid", none, {"--loan", "L1", "--amount", "0", "--date", "2024-02-10"}, kBadInput,
       "is not above 0"},
      {"no amount", none, {"--loan", "L1", "--amount", "12x", "--date", "2024-02-10"}, kUsage, "is not a number"},
      {"no date", none, {"--loan", "L1", "--amount", "1", "--date", "2024-02-30"}, kUsage, "is not a date"},
  };
  for (const char* command : {"pay", "lend"}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(command) + ": " + c.what);
    // Goes back to the state after M01: the events and every run above 1 are deleted, while run 1
    // and its postings stay.
    sql(std::string("DELETE FROM EVT; DELETE FROM TAB_N WHERE RUN_ID > 1; DELETE FROM RESULT WHERE RUN_ID > 1; "
                    "DELETE FROM RRU WHERE RUN_ID > 1; DELETE FROM RUN WHERE ID > 1") +
        kKeptCapitalFromPostings);
    // One case expects the text "run 2", so the id counter goes back as well. With false, setval
    // hands out 2 itself next; SQLite keeps the last id used, so 1 there also leads to 2.
    if (server()) {
      sql("SELECT setval(pg_get_serial_sequence('run', 'id'), 2, false)");
    } else {
      sql("UPDATE sqlite_sequence SET seq = 1 WHERE name = 'RUN'");
    }
    c.setup();
    // Taken after the setup, whose own writes are meant to stay; only the refused command must add
    // nothing.
    const std::string before = open().dump();
    std::vector<std::string> args{command, "--db", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (std::string(command) == "pay") args.insert(args.end(), {"--reduce", "term"});
    const Outcome o = run(args);
    EXPECT_EQ(o.status, c.status) << o.err;
    std::string message = c.message;
    // The cases are worded for pay. For lend the same sentence says "topped up", so "is not
    // prepaid on 2024-01-20" is looked for as "is not topped up on 2024-01-20"; messages without
    // that phrase serve both commands as they are.
    if (std::string(command) == "lend" && message.find("is not prepaid") != std::string::npos) {
      message.replace(message.find("prepaid"), 7, "topped up");
    }
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    EXPECT_EQ(open().dump(), before);
  }
  }
}

PGDTA_ON_BOTH_STORES(Prepayments);

}  // namespace
}  // namespace pgdta_test
