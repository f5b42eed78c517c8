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

class Prepayments : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static const char* const kEnds[] = {"2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31", "2024-06-30",
                                        "2024-07-31", "2024-08-31", "2024-09-30", "2024-10-31", "2024-11-30",
                                        "2024-12-31", "2025-01-31", "2025-02-28"};
    sql("UPDATE CPR SET ID = 'M01' WHERE ID = 'P1'");
    for (int i = 0; i < 13; ++i) sql("INSERT INTO CPR VALUES ('" + month(i + 2) + "', 'M', '" + kEnds[i] + "')");
    // 1200 at 2 % a month in 12 monthly installments, computed by the first run.
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1200, '2024-01-01', 360, 30, 0, 0, NULL, 0)");
  }
  static std::string month(int n) { return (n < 10 ? "M0" : "M") + std::to_string(n); }

  void settle_and_close(int from, int to) {
    for (int n = from; n <= to; ++n) {
      const Outcome s = settle(month(n));
      ASSERT_EQ(s.status, kDone) << month(n) << ": " << s.err;
      const Outcome c = run({"close", "--db", db_, "--period", month(n)});
      ASSERT_EQ(c.status, kDone) << month(n) << ": " << c.err;
    }
  }
  Outcome pay(const std::string& amount, const std::string& date, const std::string& reduce) {
    return run({"pay", "--db", db_, "--loan", "L1", "--amount", amount, "--date", date, "--reduce", reduce});
  }
  // Each closed run's deduction of the loan from period `from` on, with the
  // balance after it: "2024-03-31|113.47|686.53".
  std::vector<std::string> deductions_from(const std::string& from) {
    const std::vector<std::string> left = open().rows(
        "SELECT printf('%.2f', (SELECT 1200 - sum(CASE KIND WHEN 'lend' THEN -AMOUNT ELSE AMOUNT END) FROM EVT) - "
        "(SELECT sum(T.BOOKED) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID WHERE R.CLOSED = 1 AND T.ROLE = 'K' AND "
        "R.CPR_ID < '" + from + "'))");
    long long balance = std::llround(std::stod(left.front()) * 100);
    std::vector<std::string> out;
    for (const std::string& row : open().rows(
             "SELECT C.F_Fin || '|' || printf('%.2f', sum(T.BOOKED)) || '|' || printf('%.2f', sum(CASE WHEN T.ROLE "
             "= 'K' THEN T.BOOKED ELSE 0 END)) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID JOIN CPR C ON C.ID = "
             "R.CPR_ID WHERE R.CLOSED = 1 AND C.ID >= '" + from + "' GROUP BY C.ID, C.F_Fin ORDER BY C.F_Fin")) {
      const std::size_t bar = row.rfind('|');
      balance -= std::llround(std::stod(row.substr(bar + 1)) * 100);
      out.push_back(row.substr(0, bar) + "|" + fmt2(static_cast<double>(balance) / 100));
    }
    return out;
  }
  // The schedule as the same lines.
  std::vector<std::string> projected() {
    const Outcome o = run({"schedule", "--db", db_, "--loan", "L1", "--format", "json"});
    EXPECT_EQ(o.status, kDone) << o.err;
    std::vector<std::string> lines;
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
  double installment() { return std::stod(open().rows("SELECT CUOTA FROM MSP").front()); }
  json loan() { return json::parse(run({"loans", "--db", db_, "--format", "json"}).out).at(0); }
};

// Each way of reducing: what the schedule projects right after the
// prepayment is what settle and close post, period by period, to exactly 0.
TEST_P(Prepayments, ScheduleAfterAPrepaymentIsWhatSettleAndClosePost) {
  struct Case {
    const char* reduce;
    bool same_installment;
    std::size_t periods_left;  // M03 on
  };
  for (const Case c : {Case{"term", true, 7}, Case{"installment", false, 10}}) {
    SCOPED_TRACE(c.reduce);
    sql(std::string("DELETE FROM EVT; DELETE FROM TAB_N; DELETE FROM RESULT; DELETE FROM RRU; DELETE FROM RUN; "
                    "UPDATE MSP SET CUOTA = 0, TASA = 0, F_ULT_DSCTO = NULL") +
        kKeptCapitalFromPostings);
    settle_and_close(1, 2);
    const double before = installment();
    const std::vector<std::string> first = open().rows(
        "SELECT printf('%.2f', sum(BOOKED)) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID WHERE R.CPR_ID = 'M01'");
    const Outcome p = pay("300", "2024-03-10", c.reduce);
    ASSERT_EQ(p.status, kDone) << p.err;
    EXPECT_NE(p.out.find("300.00 prepaid on 2024-03-10"), std::string::npos) << p.out;
    if (c.same_installment) {
      EXPECT_EQ(installment(), before);
    } else {
      EXPECT_LT(installment(), before - 20) << "300 less over 10 installments at 2 %";
      EXPECT_GT(installment(), before - 40);
    }
    const std::vector<std::string> plan = projected();
    ASSERT_EQ(plan.size(), c.periods_left);
    EXPECT_EQ(plan.back().substr(plan.back().rfind('|')), "|0.00");

    settle_and_close(3, 2 + static_cast<int>(plan.size()));
    const std::vector<std::string> posted = deductions_from("M03");
    EXPECT_EQ(posted, plan);
    const json l = loan();
    EXPECT_EQ(l["balance"], 0.0) << l;
    EXPECT_EQ(l["status"], "paid off") << l;
    EXPECT_EQ(open().rows("SELECT printf('%.2f', sum(BOOKED)) FROM TAB_N WHERE ROLE = 'K'"),
              std::vector<std::string>{"900.00"});
    // Every deduction after it but the last is the installment stored.
    const std::string each = fmt2(std::round(installment() * 100) / 100);
    for (std::size_t i = 0; i + 1 < posted.size(); ++i) {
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
  const auto balance_on = [&](const char* day) {
    const Outcome o = run({"balances", "--db", db_, "--as-of", day, "--format", "json"});
    EXPECT_EQ(o.status, kDone) << o.err;
    return json::parse(o.out)["loans"][0]["balance"].get<double>();
  };
  EXPECT_DOUBLE_EQ(balance_on("2024-03-09"), left);
  EXPECT_DOUBLE_EQ(balance_on("2024-03-10"), std::round((left - 100.5) * 100) / 100);
}

// Removing a prepayment puts the balance back and, one that reduced the
// installment, the installment on that balance.
TEST_P(Prepayments, RemovingAPrepaymentPutsTheLoanBack) {
  settle_and_close(1, 2);
  const double before = installment();
  const double left = loan()["balance"].get<double>();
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
  EXPECT_NEAR(installment(), before, 0.005) << "the annuity over the same installments left";
  // Once the period after it is closed it stands, and so does the period
  // before it, on whose balance it was recorded.
  ASSERT_EQ(pay("300", "2024-03-10", "term").status, kDone);
  const Outcome under = run({"reopen", "--db", db_, "--period", "M02"});
  EXPECT_EQ(under.status, kBadInput);
  EXPECT_NE(under.err.find("loan 'L1' was prepaid on 2024-03-10 (event"), std::string::npos) << under.err;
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
  EXPECT_GT(installment(), before + 20) << "300 more over 10 installments at 2 %";
  EXPECT_LT(installment(), before + 40);
  const json st = json::parse(run({"statement", "--db", db_, "--loan", "L1", "--format", "json"}).out);
  ASSERT_EQ(st["lines"].size(), 3u) << st;
  EXPECT_EQ(st["lines"][2]["event"]["kind"], "lend");
  EXPECT_DOUBLE_EQ(st["lines"][2]["event"]["lent"].get<double>(), 300.0);
  EXPECT_DOUBLE_EQ(st["lines"][2]["balance_after"].get<double>(), st["balance"].get<double>());

  // Taken back and lent again: the same installment both times.
  const double raised = installment();
  ASSERT_EQ(run({"remove-event", "--db", db_, "--id", open().rows("SELECT ID FROM EVT").front()}).status, kDone);
  EXPECT_NEAR(installment(), before, 0.005);
  EXPECT_DOUBLE_EQ(loan()["balance"].get<double>(), left);
  ASSERT_EQ(run({"lend", "--db", db_, "--loan", "L1", "--amount", "300", "--date", "2024-03-10"}).status, kDone);
  EXPECT_DOUBLE_EQ(installment(), raised);

  const std::vector<std::string> plan = projected();
  ASSERT_EQ(plan.size(), 10u);
  EXPECT_EQ(plan.back().substr(plan.back().rfind('|')), "|0.00");
  EXPECT_EQ(plan.back().substr(0, 10), "2024-12-31");
  settle_and_close(3, 12);
  EXPECT_EQ(deductions_from("M03"), plan);
  EXPECT_EQ(loan()["status"], "paid off");
  EXPECT_EQ(open().rows("SELECT printf('%.2f', sum(BOOKED)) FROM TAB_N WHERE ROLE = 'K'"),
            std::vector<std::string>{"1500.00"});
}

// Every refusal names what stands in the way and writes nothing.
TEST_P(Prepayments, RefusalsWriteNothing) {
  settle_and_close(1, 1);
  struct Case {
    std::string what;
    std::function<void()> setup;
    std::vector<std::string> args;  // after --db
    int status;
    std::string message;
  };
  const auto none = [] {};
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
    sql(std::string("DELETE FROM EVT; DELETE FROM TAB_N WHERE RUN_ID > 1; DELETE FROM RESULT WHERE RUN_ID > 1; "
                    "DELETE FROM RRU WHERE RUN_ID > 1; DELETE FROM RUN WHERE ID > 1") +
        kKeptCapitalFromPostings);
    if (server()) {
      sql("SELECT setval(pg_get_serial_sequence('run', 'id'), 2, false)");
    } else {
      sql("UPDATE sqlite_sequence SET seq = 1 WHERE name = 'RUN'");
    }
    c.setup();
    const std::string before = open().dump();
    std::vector<std::string> args{command, "--db", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (std::string(command) == "pay") args.insert(args.end(), {"--reduce", "term"});
    const Outcome o = run(args);
    EXPECT_EQ(o.status, c.status) << o.err;
    std::string message = c.message;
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
