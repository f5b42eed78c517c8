// The order of a month-end with two payroll types: whatever order a clerk
// settles, closes, skips and reopens in, no deduction is taken on a balance
// that is no longer true, none is taken twice for one day, no period is
// passed over without a word; and `periods` and `check` say exactly what
// `settle` and `close` accept.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>

#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;
using nlohmann::json;

class Order : public App {
 protected:
  // pgdta ARGS on `where` (the test's database by default).
  Outcome pgdta(std::vector<std::string> args, const std::string& where = {}) {
    args.insert(args.begin() + 1, {"--db", where.empty() ? db_ : where});
    if (args.front() == "settle") args.push_back("--no-progress");
    return run(args);
  }
  void accepted(const std::vector<std::string>& args, const std::string& where = {}) {
    const Outcome o = pgdta(args, where);
    ASSERT_EQ(o.status, kDone) << testing::PrintToString(args) << "\n" << o.err;
  }
  // Refused as bad input, nothing written, the message saying each of `says`.
  void refused(const std::vector<std::string>& args, const std::vector<std::string>& says,
               const std::string& where = {}) {
    const std::string before = open(where.empty() ? db_ : where).dump();
    const Outcome o = pgdta(args, where);
    EXPECT_EQ(o.status, kBadInput) << testing::PrintToString(args) << "\n" << o.out << o.err;
    for (const std::string& s : says) EXPECT_NE(o.err.find(s), std::string::npos) << s << "\n" << o.err;
    EXPECT_EQ(open(where.empty() ? db_ : where).dump(), before) << testing::PrintToString(args);
  }
  json periods(const std::string& where = {}) {
    const Outcome o = pgdta({"periods", "--format", "json"}, where);
    EXPECT_EQ(o.status, kDone) << o.err;
    return o.status == kDone ? json::parse(o.out) : json();
  }
  static json next_of(const json& report, const std::string& payroll) {
    for (const json& n : report["next"]) {
      if (n["payroll"] == payroll) return n;
    }
    ADD_FAILURE() << "no next step for " << payroll << " in " << report["next"];
    return json();
  }
  static std::string state_of(const json& report, const std::string& period) {
    for (const json& p : report["periods"]) {
      if (p["period"] == period) return p["state"];
    }
    return "?";
  }
  // Every closed run started from the balance its loan's earlier closed runs
  // left, and no loan has two ordinary postings for one end date.
  void expect_sound_ledger(const std::string& where = {}) {
    Db db = open(where.empty() ? db_ : where);
    EXPECT_EQ(db.rows("SELECT L.N_PRESTAMO, R.CPR_ID FROM RESULT L JOIN RUN R ON R.ID = L.RUN_ID "
                      "JOIN CPR C ON C.ID = R.CPR_ID JOIN MSP M ON M.N_PRESTAMO = L.N_PRESTAMO WHERE R.CLOSED = 1 "
                      "AND abs(L.BALANCE - (M.MONTO - COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T "
                      "JOIN RUN E ON E.ID = T.RUN_ID JOIN CPR D ON D.ID = E.CPR_ID WHERE E.CLOSED = 1 "
                      "AND T.ROLE = 'K' AND T.N_PRESTAMO = L.N_PRESTAMO AND D.F_Fin < C.F_Fin), 0))) > 0.001"),
              std::vector<std::string>{});
    EXPECT_EQ(db.rows("SELECT T.N_PRESTAMO, C.F_Fin FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID "
                      "JOIN CPR C ON C.ID = R.CPR_ID WHERE upper(substr(R.RUN_TYPE, 1, 1)) <> 'C' "
                      "GROUP BY T.N_PRESTAMO, C.F_Fin HAVING count(DISTINCT R.ID) > 1"),
              std::vector<std::string>{});
  }
};

// The examples' office: a 15-day payroll (QUINCENAL: P-101, P-102, P-201) and
// a monthly one (MENSUAL: P-301, P-302), periods from January to March 2024.
class MonthEnd : public Order {
 protected:
  void SetUp() override {
    Order::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("DELETE FROM CPR; DELETE FROM TNM; DELETE FROM CMP;");
    load_examples(db_);
  }
  void load_examples(const std::string& where) {
    for (const char* table : {"TNM", "CPR", "CMP", "MNDC", "SETTING", "MSP"}) {
      accepted({"import", "--table", table, (fs::path(PGDTA_SOURCE_DIR) / "examples" / (std::string(table) + ".csv")).string()},
               where);
    }
    open(where).exec("UPDATE MSP SET TNM_ID = 'QUINCENAL' WHERE N_PRESTAMO IN ('P-101', 'P-102', 'P-201');"
                     "UPDATE MSP SET TNM_ID = 'MENSUAL' WHERE N_PRESTAMO IN ('P-301', 'P-302')");
  }
};

// February settled before January, as a clerk might: January is refused while
// February's run stands on the balance from before it; closing February then
// passes January over, and says so.
TEST_P(MonthEnd, NoRunOnABalanceThatIsNoLongerTrue) {
  accepted({"settle", "--period", "Q2402A", "--loan", "P-101"});
  refused({"settle", "--period", "Q2401B", "--loan", "P-101"},
          {"period 'Q2402A', which ends later (2024-02-15), has run 1 not closed yet",
           "settled loan 'P-101' on the balance from before period 'Q2401B'", "pgdta discard --period 'Q2402A'"});
  refused({"close", "--period", "Q2401B"}, {"period 'Q2401B' has no run to close"});
  const Outcome closed = pgdta({"close", "--period", "Q2402A"});
  ASSERT_EQ(closed.status, kDone) << closed.err;
  EXPECT_NE(closed.err.find("period 'Q2401B' of this payroll type, which ends before period 'Q2402A', can never be "
                            "settled now"),
            std::string::npos)
      << closed.err;
  expect_sound_ledger();
}

// Two periods ending on the same day, in two payroll types: a loan moved from
// one to the other is not deducted again for that day, in either order, with
// the first period's run open or closed.
TEST_P(MonthEnd, NoLoanIsDeductedTwiceForOneDay) {
  struct Case {
    std::string first, first_payroll, second, second_payroll;
    bool close_first;
  };
  const std::vector<Case> cases{{"M2401", "MENSUAL", "Q2401B", "QUINCENAL", false},
                                {"M2401", "MENSUAL", "Q2401B", "QUINCENAL", true},
                                {"Q2401B", "QUINCENAL", "M2401", "MENSUAL", false},
                                {"Q2401B", "QUINCENAL", "M2401", "MENSUAL", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " then " + c.second + (c.close_first ? ", closed" : ", open"));
    const std::string where = fresh_db("same_day" + std::to_string(++n));
    load_examples(where);
    open(where).exec("UPDATE MSP SET TNM_ID = '" + c.first_payroll + "' WHERE N_PRESTAMO = 'P-101'");
    accepted({"settle", "--period", c.first, "--loan", "P-101"}, where);
    if (c.close_first) accepted({"close", "--period", c.first}, where);
    open(where).exec("UPDATE MSP SET TNM_ID = '" + c.second_payroll + "' WHERE N_PRESTAMO = 'P-101'");
    refused({"settle", "--period", c.second, "--loan", "P-101"},
            {"loan 'P-101' is already deducted for 2024-01-31",
             "run 1 of period '" + c.first + "' (payroll type '" + c.first_payroll + "')",
             "settle period '" + c.second + "' without loan 'P-101'"},
            where);
    // The other loans of the payroll type are settled.
    accepted({"settle", "--period", c.second, "--loan", c.second_payroll == "MENSUAL" ? "P-301" : "P-201"}, where);
    expect_sound_ledger(where);
  }
}

// Periods of the two payroll types settled and closed interleaved: none holds
// the other back (an open 15-day period and a closed monthly one used to).
TEST_P(MonthEnd, PayrollTypesNeverHoldEachOtherBack) {
  accepted({"settle", "--period", "Q2401B", "--loan", "P-101"});
  accepted({"settle", "--period", "M2401", "--loan", "P-301"});
  accepted({"close", "--period", "M2401"});
  accepted({"settle", "--period", "M2402", "--loan", "P-301"});  // Q2401B, earlier, is open
  accepted({"close", "--period", "M2402"});
  accepted({"close", "--period", "Q2401B"});
  accepted({"settle", "--period", "Q2402A", "--loan", "P-101"});  // M2402, later, is closed
  accepted({"close", "--period", "Q2402A"});
  accepted({"reopen", "--period", "Q2402A"});
  const json p = periods();
  EXPECT_EQ(next_of(p, "QUINCENAL")["period"], "Q2402A") << p["next"];
  EXPECT_EQ(next_of(p, "QUINCENAL")["action"], "close") << p["next"];
  EXPECT_EQ(next_of(p, "MENSUAL")["period"], "M2403") << p["next"];
  EXPECT_EQ(next_of(p, "MENSUAL")["action"], "settle") << p["next"];
  // Within a payroll type the order holds as before.
  refused({"settle", "--period", "Q2402B", "--loan", "P-101"},
          {"period 'Q2402A', which ends earlier (2024-02-15), has run 4 not closed yet"});
  refused({"settle", "--period", "M2401", "--loan", "P-301"}, {"period 'M2401' has a closed run"});
  expect_sound_ledger();
}

// A period left out is said, by close, periods and check; once a period of the
// payroll type is closed, a later one is not closed over an earlier one that
// is neither closed nor skipped.
TEST_P(MonthEnd, NoPeriodIsPassedOverUnsaid) {
  accepted({"settle", "--period", "M2402", "--loan", "P-301"});
  const Outcome closed = pgdta({"close", "--period", "M2402"});
  ASSERT_EQ(closed.status, kDone) << closed.err;
  EXPECT_NE(closed.err.find("period 'M2401' of this payroll type"), std::string::npos) << closed.err;
  EXPECT_NE(closed.err.find("can never be settled now"), std::string::npos) << closed.err;
  json p = periods();
  EXPECT_EQ(state_of(p, "M2401"), "passed over");
  EXPECT_EQ(next_of(p, "MENSUAL")["period"], "M2403") << p["next"];
  EXPECT_EQ(next_of(p, "QUINCENAL")["period"], "Q2401B") << p["next"];
  Outcome checked = pgdta({"check"});
  EXPECT_EQ(checked.out.find("period 'M2401' checked"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("not checked, as settle would refuse it: period 'M2401' is not settled"),
            std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("period 'M2403' checked"), std::string::npos) << checked.out;

  // February's second half settled while its first half is not: it is not
  // closed over it.
  accepted({"settle", "--period", "Q2401B", "--loan", "P-101"});
  accepted({"close", "--period", "Q2401B"});
  accepted({"settle", "--period", "Q2402B", "--loan", "P-101"});
  refused({"close", "--period", "Q2402B"},
          {"period 'Q2402A', which ends earlier (2024-02-15), is neither closed nor skipped",
           "pgdta skip --period 'Q2402A'"});
  p = periods();
  EXPECT_EQ(next_of(p, "QUINCENAL")["period"], "Q2402A") << p["next"];
  EXPECT_TRUE(next_of(p, "QUINCENAL")["action"].is_null()) << p["next"];
  checked = pgdta({"check", "--period", "Q2402A"});
  EXPECT_EQ(checked.status, kBadInput) << checked.out;
  accepted({"skip", "--period", "Q2402A", "--reason", "no pay run"});
  accepted({"close", "--period", "Q2402B"});
  p = periods();
  EXPECT_EQ(state_of(p, "Q2402A"), "skipped");
  EXPECT_EQ(next_of(p, "QUINCENAL")["period"], "Q2403A") << p["next"];
  expect_sound_ledger();
}

// reopen gives back the last deduction date from before the close only where
// it is still the one the close wrote.
TEST_P(MonthEnd, ReopenKeepsAHandCorrectionOfTheLastDeduction) {
  accepted({"settle", "--period", "Q2401B", "--loan", "P-101", "--loan", "P-201"});
  accepted({"close", "--period", "Q2401B"});
  sql("UPDATE MSP SET F_ULT_DSCTO = '2024-01-20' WHERE N_PRESTAMO = 'P-101'");
  const Outcome o = pgdta({"reopen", "--period", "Q2401B"});
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_NE(o.err.find("1 loan(s) have another F_ULT_DSCTO than the 2024-01-31 the close wrote"), std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("'P-101'"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("P-201"), std::string::npos) << o.err;
  EXPECT_EQ(open().rows("SELECT N_PRESTAMO, F_ULT_DSCTO FROM MSP WHERE N_PRESTAMO IN ('P-101', 'P-201') "
                        "ORDER BY N_PRESTAMO"),
            (std::vector<std::string>{"P-101|2024-01-20", "P-201|2024-01-15"}));
}

TEST_P(MonthEnd, SkipMarksAPeriodNotDeductedAndReopenUndoesIt) {
  const std::string msp = "SELECT * FROM MSP ORDER BY N_PRESTAMO";
  const auto loans_before = open().rows(msp);
  const Outcome skipped = pgdta({"skip", "--period", "Q2401B", "--reason", "office closed"});
  ASSERT_EQ(skipped.status, kDone) << skipped.err;
  EXPECT_EQ(open().rows("SELECT CPR_ID, RUN_TYPE, F_ID, CLOSED, SKIPPED, NOTE, "
                        "CASE WHEN CLOSED_AT IS NULL THEN 'open' ELSE 'closed at' END FROM RUN"),
            std::vector<std::string>{"Q2401B||2024-01-31|1|1|office closed|closed at"});
  EXPECT_EQ(open().count("RESULT") + open().count("TAB_N"), 0);
  EXPECT_EQ(open().rows(msp), loans_before);
  EXPECT_EQ(state_of(periods(), "Q2401B"), "skipped");

  refused({"settle", "--period", "Q2401B", "--loan", "P-101"}, {"period 'Q2401B' is not settled: it is skipped"});
  refused({"close", "--period", "Q2401B"}, {"period 'Q2401B' is skipped"});
  refused({"skip", "--period", "Q2401B"}, {"period 'Q2401B' is already skipped"});
  // It counts as closed: the next period closes after it.
  accepted({"settle", "--period", "Q2402A", "--loan", "P-101"});
  refused({"skip", "--period", "Q2402A"}, {"it has run 2, settled and not closed", "pgdta discard --period 'Q2402A'"});
  refused({"skip", "--period", "Q2402B"}, {"period 'Q2402A', which ends earlier (2024-02-15), has run 2 not closed"});
  accepted({"close", "--period", "Q2402A"});
  refused({"skip", "--period", "Q2402A"}, {"period 'Q2402A' is not skipped: it has closed run 2"});
  refused({"skip", "--period", "Q2403A"},
          {"period 'Q2402B', which ends earlier (2024-02-29), is neither closed nor skipped"});
  refused({"reopen", "--period", "Q2401B"}, {"period 'Q2402A', which ends later (2024-02-15), has closed run 2"});
  // A monthly period is no matter.
  accepted({"skip", "--period", "M2402"});
  refused({"skip", "--period", "M2401"}, {"period 'M2402', which ends later (2024-02-29), is skipped (run 3)"});

  accepted({"reopen", "--period", "Q2402A"});
  const Outcome undone = pgdta({"reopen", "--period", "Q2401B"});
  ASSERT_EQ(undone.status, kDone) << undone.err;
  EXPECT_NE(undone.out.find("no longer skipped"), std::string::npos) << undone.out;
  EXPECT_EQ(open().rows("SELECT CPR_ID FROM RUN ORDER BY ID"), (std::vector<std::string>{"Q2402A", "M2402"}));
  EXPECT_EQ(state_of(periods(), "Q2401B"), "not settled");
}

// Whatever changed a loan's balance after its run was settled, the run is not
// closed on the old one.
TEST_P(MonthEnd, CloseIsRefusedOnABalanceThatChangedSinceTheSettle) {
  for (int i = 1; i <= 7; ++i) {
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('N-" + std::to_string(i) + "', 'E009', 'FIJA', 600, '2024-01-01', 360, 30, "
        "1.5, 0, NULL, 50, 'MENSUAL')");
  }
  accepted({"settle", "--period", "M2401", "--employee", "E009"});
  // A corrected amount.
  sql("UPDATE MSP SET MONTO = 700 WHERE EMPLEADO = 'E009'");
  refused({"close", "--period", "M2401"},
          {"run 1 of period 'M2401' is not closed: it was settled on balances that are no longer true",
           "loans 'N-1', 'N-2', 'N-3', 'N-4', 'N-5' and 2 more", "(loan 'N-1' was settled on 600.00, its balance is "
           "700.00 now)", "settle period 'M2401' again"});
  EXPECT_NE(periods()["next"].dump().find("settle period 'M2401' (ends 2024-01-31) again"), std::string::npos);
  accepted({"settle", "--period", "M2401", "--employee", "E009"});
  accepted({"close", "--period", "M2401"});
  expect_sound_ledger();
}

PGDTA_ON_BOTH_STORES(MonthEnd);

// Two payroll types of three periods each, A (15 days) and B (monthly), one
// loan each with a stored installment. One payroll type is held in a state of
// its own while every state of the other is visited, by trying every settle,
// close and skip in each and undoing what was accepted. In each state the
// next step `periods` names is accepted by the command it names, `check
// --period X` passes exactly when `settle --period X --dry-run` is accepted,
// and `check` checks exactly those periods; the other payroll type's next
// step never changes.
class Agreement : public Order {
 protected:
  void SetUp() override {
    Order::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("DELETE FROM CPR; DELETE FROM TNM;"
        "INSERT INTO TNM VALUES ('A', 15), ('B', 30);"
        "INSERT INTO CPR VALUES ('A1', 'A', '2024-01-15'), ('A2', 'A', '2024-01-31'), ('A3', 'A', '2024-02-15'),"
        "('B1', 'B', '2024-01-31'), ('B2', 'B', '2024-02-29'), ('B3', 'B', '2024-03-31');"
        "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('LA', 'EA', 'FIX', 1000, '2024-01-01', 360, 15, 1, 0, NULL, 100, 'A'),"
        "('LB', 'EB', 'FIX', 1000, '2024-01-01', 360, 30, 1, 0, NULL, 100, 'B');");
  }

  // Per period of `periods`: D closed or skipped, O an unclosed ordinary run,
  // - neither. Closed and skipped are one for the order rules.
  std::string key() {
    std::string k;
    for (const std::string& p : explored_) {
      const auto r = open().rows("SELECT max(CLOSED), count(*) FROM RUN WHERE CPR_ID = '" + p +
                                 "' AND upper(substr(RUN_TYPE, 1, 1)) <> 'C'");
      k += r[0] == "1|1" ? 'D' : r[0] == "0|1" ? 'O' : '-';
    }
    return k;
  }

  void undo_settle(const std::string& period) {
    const auto run = open().rows("SELECT max(ID) FROM RUN WHERE CPR_ID = '" + period + "'");
    ASSERT_EQ(run.size(), 1u);
    const std::string id = run[0];
    sql("UPDATE MSP SET CUOTA = (SELECT PREV_CUOTA FROM RESULT WHERE RUN_ID = " + id +
        " AND RESULT.N_PRESTAMO = MSP.N_PRESTAMO), TASA = (SELECT PREV_TASA FROM RESULT WHERE RUN_ID = " + id +
        " AND RESULT.N_PRESTAMO = MSP.N_PRESTAMO) WHERE N_PRESTAMO IN (SELECT N_PRESTAMO FROM RESULT WHERE RUN_ID = " +
        id + " AND REWRITTEN = 1);"
        "DELETE FROM TAB_N WHERE RUN_ID = " + id + "; DELETE FROM RRU WHERE RUN_ID = " + id +
        "; DELETE FROM RESULT WHERE RUN_ID = " + id + "; DELETE FROM RUN WHERE ID = " + id);
  }

  void visit() {
    const std::string here = key();
    if (!visited_.insert(here).second) return;
    SCOPED_TRACE("state " + here);
    const json report = periods();
    EXPECT_EQ(next_of(report, fixed_), fixed_next_) << "the other payroll type's next step moved";
    const json next = next_of(report, payroll_);
    const Outcome all = pgdta({"check"});

    // The next step is for the earliest period that can still be settled.
    json earliest;
    for (const std::string& p : explored_) {
      const std::string state = state_of(report, p);
      if (earliest.is_null() && state != "closed" && state != "skipped" && state != "passed over") earliest = p;
    }
    EXPECT_EQ(next["period"], earliest) << next;

    std::map<std::string, bool> settles;  // by period: whether a settle is accepted
    for (const std::string& p : explored_) {
      const int dry = pgdta({"settle", "--period", p, "--dry-run"}).status;
      const Outcome checked = pgdta({"check", "--period", p});
      EXPECT_EQ(checked.status == kDone, dry == kDone) << p << ": check " << checked.status << ", settle " << dry
                                                        << "\n" << checked.out;
      EXPECT_EQ(all.out.find("period '" + p + "' checked") != std::string::npos, dry == kDone) << p << "\n"
                                                                                                << all.out;
      settles[p] = dry == kDone;
    }

    for (std::size_t i = 0; i < explored_.size(); ++i) {
      const std::string& p = explored_[i];
      bool settled_or_skipped = false;
      for (const std::string verb : {"settle", "close", "skip"}) {
        std::vector<std::string> args{verb, "--period", p};
        if (verb == "settle") args.insert(args.end(), {"--employee", employee_});
        const Outcome o = pgdta(args);
        const bool named = next["period"] == p && next["action"] == verb;
        if (named) {
          EXPECT_EQ(o.status, kDone) << "periods names " << verb << " " << p << "\n" << o.err;
        }
        if (next["period"] == p && next["action"].is_null() && verb != "skip") {
          EXPECT_NE(o.status, kDone) << "periods says nothing can be done with " << p << ", yet " << verb
                                     << " was accepted";
        }
        if (verb == "settle") {
          EXPECT_EQ(o.status == kDone, settles[p]) << p << "\n" << o.err;
        }
        if (o.status != kDone) {
          EXPECT_EQ(o.status, kBadInput) << verb << " " << p << "\n" << o.err;
          EXPECT_EQ(key(), here) << verb << " " << p << " was refused yet changed the state";
          continue;
        }
        settled_or_skipped = settled_or_skipped || verb != "close";
        const bool moved = key() != here;
        if (moved) visit();
        if (verb == "settle") {
          if (moved) undo_settle(p);
        } else {
          accepted({"reopen", "--period", p});
        }
        ASSERT_EQ(key(), here) << "undoing " << verb << " " << p;
      }
      // Passed over: not done, with a later period done; it can be neither
      // settled nor skipped any more.
      const bool passed_over = here[i] != 'D' && here.find('D', i + 1) != std::string::npos;
      EXPECT_EQ(state_of(report, p) == "passed over", passed_over) << p;
      EXPECT_FALSE(passed_over && settled_or_skipped) << p;
    }
  }

  void explore(const std::string& payroll) {
    payroll_ = payroll;
    fixed_ = payroll == "A" ? "B" : "A";
    employee_ = "E" + payroll;
    explored_ = {payroll + "1", payroll + "2", payroll + "3"};
    // The other payroll type: its first period done, its second settled.
    if (fixed_ == "B") {
      accepted({"settle", "--period", "B1", "--employee", "EB"});
      accepted({"close", "--period", "B1"});
      accepted({"settle", "--period", "B2", "--employee", "EB"});
    } else {
      accepted({"skip", "--period", "A1"});
      accepted({"settle", "--period", "A2", "--employee", "EA"});
    }
    fixed_next_ = next_of(periods(), fixed_);
    visit();
    // Every state the order allows one payroll type of three periods, closed
    // and skipped taken as one.
    EXPECT_EQ(visited_.size(), 14u) << testing::PrintToString(visited_);
  }

  std::string payroll_, fixed_, employee_;
  std::vector<std::string> explored_;
  json fixed_next_;
  std::set<std::string> visited_;
};

TEST_P(Agreement, FifteenDayPayroll) { explore("A"); }
TEST_P(Agreement, MonthlyPayroll) { explore("B"); }

PGDTA_ON_BOTH_STORES(Agreement);

}  // namespace
