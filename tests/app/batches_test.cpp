// A period settled in batches, loans in their own payroll type, loans not
// started yet, a recomputation that stands, and a run discarded.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

using json = nlohmann::json;
using Rows = std::vector<std::string>;

class Batches : public App {
 protected:
  // Beside the fixture's payroll type M (period P1) a 15-day one, Q, whose
  // period Q1 ends on P1's day too; then February's P2 on M.
  void SetUp() override {
    App::SetUp();
    if (IsSkipped()) return;
    sql("INSERT INTO TNM VALUES ('Q', 15);"
        "INSERT INTO CPR VALUES ('Q1', 'Q', '2024-01-31'), ('P2', 'M', '2024-02-29');");
  }

  // A loan of 1000 from `start`, deducted every 30 days: the stored
  // installment `cuota` at 2.5 %, or with `cuota` 0 one computed at the
  // rate of CMP `cmp`.
  void add_loan(const std::string& key, const std::string& employee, const std::string& payroll,
                double cuota = 100.0, const std::string& start = "2024-01-01", const std::string& cmp = "FIX") {
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('" + key + "', '" + employee + "', '" + cmp + "', 1000.0, '" + start +
        "', 360, 30, " + (cuota > 0 ? "2.5" : "0.0") + ", 0, NULL, " + std::to_string(cuota) + ", " +
        (payroll == "NULL" ? payroll : "'" + payroll + "'") + ");");
  }

  Outcome command(const std::string& name, const std::string& period, std::vector<std::string> more = {}) {
    std::vector<std::string> args{name, "--db", db_, "--period", period};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }

  // The ledger and the loans' values that a test's steps change, to start
  // the next case afresh.
  void clear_ledger() {
    sql("DELETE FROM TAB_N; DELETE FROM RRU; DELETE FROM RESULT; DELETE FROM RUN; DELETE FROM CLOSED_CAPITAL; "
        "UPDATE MSP SET F_ULT_DSCTO = NULL;");
  }
};

// Settled employee by employee, a period's run holds every batch: closing it
// keeps every deduction, each batch's entries numbered on after the others.
TEST_P(Batches, BatchesOfOnePeriodAddUp) {
  add_loan("L1", "E1", "M");
  add_loan("L2", "E2", "M");
  add_loan("L3", "E3", "Q");
  sql("INSERT INTO SETTING VALUES ('Msp:DebugPgdta', '', '1');");

  struct Step {
    std::string employee;
    bool batch;
    int run_loans;
    int missing;
  };
  for (const Step& step : {Step{"E1", false, 1, 1}, Step{"E2", true, 2, 0}, Step{"E1", true, 2, 0}}) {
    SCOPED_TRACE(step.employee);
    const Outcome o = settle("P1", {"--employee", step.employee, "--format", "json"});
    ASSERT_EQ(o.status, kDone) << o.err;
    EXPECT_EQ(o.err, "");
    const json report = json::parse(o.out);
    EXPECT_EQ(report["run"], 1);
    EXPECT_EQ(report["batch"], step.batch);
    EXPECT_EQ(report["payroll"], "M");
    EXPECT_EQ(report["run_loans"], step.run_loans);
    EXPECT_EQ(report["payroll_loans"], 2);
    EXPECT_EQ(report["missing"], step.missing);
    // periods says the same of the open run.
    const Outcome periods = run({"periods", "--db", db_, "--format", "json"});
    ASSERT_EQ(periods.status, kDone) << periods.err;
    EXPECT_EQ(json::parse(periods.out)["periods"][0]["runs"][0]["missing"], step.missing) << periods.out;
  }
  {
    Db db = open();
    EXPECT_EQ(db.rows("SELECT ID, CLOSED FROM RUN"), Rows{"1|0"});
    EXPECT_EQ(db.rows("SELECT SEQ, N_PRESTAMO, ROLE FROM TAB_N ORDER BY SEQ"),
              (Rows{"3|L2|I", "4|L2|K", "5|L1|I", "6|L1|K"}));
    EXPECT_EQ(db.rows("SELECT N_PRESTAMO, count(*) FROM RESULT GROUP BY N_PRESTAMO ORDER BY 1"), (Rows{"L1|1", "L2|1"}));
    EXPECT_EQ(db.rows("SELECT DISTINCT N_PRESTAMO FROM RRU ORDER BY 1"), (Rows{"L1", "L2"}));
    EXPECT_EQ(db.rows("SELECT count(*) - count(DISTINCT SEQ) FROM RRU"), Rows{"0"});
    EXPECT_EQ(db.rows("SELECT count(*) FROM RRU WHERE SEQ <= (SELECT max(SEQ) FROM RRU WHERE N_PRESTAMO = 'L2')"),
              db.rows("SELECT count(*) FROM RRU WHERE N_PRESTAMO = 'L2'"));
  }

  // A batch is settled as its run was: another date or run type is refused.
  const std::string before = open().dump();
  for (const std::vector<std::string>& other : {std::vector<std::string>{"--date", "2024-01-30"},
                                                std::vector<std::string>{"--type", "X"}}) {
    std::vector<std::string> args{"--employee", "E2"};
    args.insert(args.end(), other.begin(), other.end());
    const Outcome refused = settle("P1", args);
    EXPECT_EQ(refused.status, kBadInput) << other[0];
    EXPECT_NE(refused.err.find("period 'P1' has unclosed run 1 of type '' with the processing date 2024-01-31"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(open().dump(), before);
  }

  ASSERT_EQ(command("close", "P1").status, kDone);
  Db db = open();
  EXPECT_EQ(db.rows("SELECT N_PRESTAMO, F_ULT_DSCTO FROM MSP ORDER BY 1"),
            (Rows{"L1|2024-01-31", "L2|2024-01-31", "L3|NULL"}));
  EXPECT_EQ(db.rows("SELECT N_PRESTAMO, sum(BOOKED) FROM TAB_N WHERE ROLE = 'K' GROUP BY N_PRESTAMO ORDER BY 1"),
            (Rows{"L1|75.0", "L2|75.0"}));
}

// Two payroll types ending on the same day: each loan is settled in the
// periods of its own, so it is deducted once that day.
TEST_P(Batches, ALoanIsSettledOnlyInItsPayrollType) {
  add_loan("LM", "E1", "M");
  add_loan("LQ", "E1", "Q");
  for (const std::vector<std::string>& selection : {std::vector<std::string>{},
                                                    std::vector<std::string>{"--employee", "E1"}}) {
    SCOPED_TRACE(selection.size());
    clear_ledger();
    for (const char* period : {"Q1", "P1"}) {
      ASSERT_EQ(settle(period, selection).status, kDone) << period;
      ASSERT_EQ(command("close", period).status, kDone) << period;
    }
    EXPECT_EQ(open().rows("SELECT DISTINCT R.CPR_ID, T.N_PRESTAMO FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID "
                          "ORDER BY 1, 2"),
              (Rows{"P1|LM", "Q1|LQ"}));
  }
}

// A loan outside the period's payroll type, or in none, is named, and
// nothing is settled.
TEST_P(Batches, LoansOfAnotherPayrollOrOfNoneAreRefused) {
  add_loan("LM", "E1", "M");
  add_loan("LQ", "E3", "Q");
  struct Case {
    std::string change;  // SQL
    std::vector<std::string> selection;
    std::string problem;
    bool check;  // check lists it too
  };
  const std::vector<Case> cases{
      {"", {"--loan", "LQ"},
       "MSP 'LQ': TNM_ID = 'Q' is the loan's payroll type, and period 'P1' is of payroll type 'M'", false},
      {"", {"--employee", "E3"},
       "MSP: EMPLEADO = 'E3' no loan of this employee is of payroll type 'M', that of period 'P1'", false},
      {"UPDATE MSP SET TNM_ID = NULL WHERE N_PRESTAMO = 'LQ'", {},
       "MSP 'LQ': TNM_ID = NULL leaves the loan in no payroll type, as TNM has more than one; set MSP.TNM_ID", true},
      {"UPDATE MSP SET TNM_ID = '' WHERE N_PRESTAMO = 'LQ'", {"--employee", "E3"},
       "MSP 'LQ': TNM_ID = '' leaves the loan in no payroll type", true},
      {"UPDATE MSP SET TNM_ID = 'W' WHERE N_PRESTAMO = 'LQ'", {}, "MSP 'LQ': TNM_ID = 'W' names no TNM row", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    sql("UPDATE MSP SET TNM_ID = 'Q' WHERE N_PRESTAMO = 'LQ';" + c.change);
    const std::string before = open().dump();
    const Outcome refused = settle("P1", c.selection);
    EXPECT_EQ(refused.status, kBadInput);
    EXPECT_NE(refused.err.find(c.problem), std::string::npos) << refused.err;
    EXPECT_EQ(open().dump(), before);
    if (c.check) {
      const Outcome checked = run({"check", "--db", db_});
      EXPECT_EQ(checked.status, kBadInput);
      EXPECT_NE(checked.out.find(c.problem), std::string::npos) << checked.out;
    }
  }

  // import takes the column, and refuses a loan it leaves in no payroll type.
  const std::string file = write("msp.csv",
                                 "N_PRESTAMO,EMPLEADO,CMP_ID,MONTO,F_INICIO,Plazo,Amortizacion,CUOTA,TNM_ID\n"
                                 "LQ,E3,FIX,1000,2024-01-01,360,30,100,Q\n"
                                 "LN,E4,FIX,1000,2024-01-01,360,30,100,\n");
  const Outcome refused = run({"import", "--db", db_, "--table", "MSP", "--replace", file});
  EXPECT_EQ(refused.status, kBadInput);
  EXPECT_NE(refused.err.find("line 3: TNM_ID = NULL leaves the loan in no payroll type"), std::string::npos)
      << refused.err;
  ASSERT_EQ(run({"import", "--db", db_, "--table", "MSP", "--replace", write("one.csv",
                 "N_PRESTAMO,TNM_ID\nLQ,Q\n")}).status, kDone);
  EXPECT_EQ(open().rows("SELECT N_PRESTAMO, TNM_ID FROM MSP ORDER BY 1"), (Rows{"LM|M", "LQ|Q"}));
}

// In a period that ends before a loan starts, the loan is not called: no
// posting, no rewrite, a result of nothing.
TEST_P(Batches, ALoanIsNotSettledBeforeItStarts) {
  add_loan("LM", "E1", "M");
  add_loan("LS", "E2", "M", 0.0, "2024-06-15");
  for (const std::string type : {"", "C"}) {
    SCOPED_TRACE(type);
    const Outcome o = settle("P1", {"--type", type, "--format", "json"});
    ASSERT_EQ(o.status, kDone) << o.err;
    const json report = json::parse(o.out);
    ASSERT_EQ(report["loans"].size(), 2u);
    const json& started = report["loans"][0];
    const json& not_started = report["loans"][1];
    EXPECT_NE(started["status"], "not started");
    EXPECT_EQ(not_started["status"], "not started");
    EXPECT_EQ(not_started["due"], false);
    EXPECT_EQ(not_started["interest"], 0.0);
    EXPECT_EQ(not_started["capital"], 0.0);
    Db db = open();
    EXPECT_EQ(db.rows("SELECT DUE, INTERES, CAPITAL, REWRITTEN FROM RESULT WHERE N_PRESTAMO = 'LS' AND RUN_ID = "
                      "(SELECT max(ID) FROM RUN)"),
              Rows{"0|0.0|0.0|0"});
    EXPECT_EQ(db.rows("SELECT count(*) FROM TAB_N WHERE N_PRESTAMO = 'LS'"), Rows{"0"});
    EXPECT_EQ(db.rows("SELECT CUOTA, TASA FROM MSP WHERE N_PRESTAMO = 'LS'"), Rows{"0.0|0.0"});
  }
}

// A run of type "C" and the ordinary run of the same period stand side by
// side: the ordinary one is settled on the installment the "C" run computed,
// and closes; discarding the "C" run puts the old installment back.
TEST_P(Batches, ARecomputationStands) {
  add_loan("LC", "E1", "M", 0.0);
  ASSERT_EQ(settle("P1").status, kDone);
  ASSERT_EQ(command("close", "P1").status, kDone);
  const double before = open().real("SELECT CUOTA FROM MSP");
  EXPECT_6(before, 94.559597);

  sql("UPDATE CMP SET TASA = 3.0");
  ASSERT_EQ(settle("P2", {"--type", "C"}).status, kDone);
  const double recomputed = open().real("SELECT CUOTA FROM MSP");
  EXPECT_GT(recomputed, before + 1);
  const Outcome ordinary = settle("P2");
  ASSERT_EQ(ordinary.status, kDone) << ordinary.err;
  {
    Db db = open();
    EXPECT_EQ(db.rows("SELECT ID, RUN_TYPE, CLOSED FROM RUN ORDER BY ID"), (Rows{"1||1", "2|C|0", "3||0"}));
    EXPECT_6(db.real("SELECT CUOTA FROM MSP"), recomputed);
    EXPECT_NEAR(db.real("SELECT sum(VALOR) FROM TAB_N WHERE RUN_ID = 3"), recomputed, 1e-6);
  }

  const Outcome discarded = command("discard", "P2", {"--type", "C"});
  ASSERT_EQ(discarded.status, kDone) << discarded.err;
  EXPECT_NE(discarded.out.find("discarded run 2 of period P2 (type 'C'); 1 loan(s) got back"), std::string::npos)
      << discarded.out;
  EXPECT_NE(discarded.err.find("run 3 of period P2 was settled on the installments run 2 wrote back"),
            std::string::npos)
      << discarded.err;
  Db db = open();
  EXPECT_EQ(db.rows("SELECT ID FROM RUN ORDER BY ID"), (Rows{"1", "3"}));
  EXPECT_6(db.real("SELECT CUOTA FROM MSP"), before);
  EXPECT_EQ(db.rows("SELECT count(*) FROM RESULT WHERE RUN_ID = 2"), Rows{"0"});
}

TEST_P(Batches, ARecomputationAfterTheOrdinaryRunKeepsItToClose) {
  add_loan("LC", "E1", "M", 0.0);
  ASSERT_EQ(settle("P1").status, kDone);
  ASSERT_EQ(settle("P1", {"--type", "C"}).status, kDone);
  const Outcome closed = command("close", "P1");
  ASSERT_EQ(closed.status, kDone) << closed.err;
  EXPECT_EQ(open().rows("SELECT ID, RUN_TYPE, CLOSED FROM RUN ORDER BY ID"), (Rows{"1||1", "2|C|0"}));
}

TEST_P(Batches, DiscardTakesBackAnUnclosedRunAsResettlingWould) {
  add_loan("LC", "E1", "M", 0.0);
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> steps;  // settle (or close) steps
    std::string change;                             // SQL after them
    std::vector<std::string> discard;
    int status;
    std::string said;  // on standard output, or standard error when refused or noted
    std::string cuota;
  };
  const std::vector<Case> cases{
      {"ordinary", {{"P1"}}, "", {"P1"}, kDone, "of period P1 (type ''); 1 loan(s) got back their CUOTA", "0.0"},
      {"hand correction", {{"P1"}}, "UPDATE MSP SET CUOTA = 123", {"P1"}, kDone,
       "have changed since; they keep their CUOTA and TASA: 'LC'", "123.0"},
      {"no run of the class", {{"P1"}}, "", {"P1", "--type", "C"}, kBadInput,
       "period 'P1' has no unclosed run of type \"C\" to discard", ""},
      {"closed", {{"P1"}, {"close", "P1"}}, "", {"P1"}, kBadInput, "period 'P1' has a closed run (run ", ""},
      {"rewritten later", {{"P1", "--type", "C"}, {"P2", "--type", "C"}}, "", {"P1", "--type", "C"}, kBadInput,
       "of period 'P2' has since rewritten loan 'LC'", ""},
      {"no such period", {}, "", {"P9"}, kBadInput, "there is no period 'P9'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_ledger();
    sql("UPDATE MSP SET CUOTA = 0, TASA = 0");
    for (const std::vector<std::string>& step : c.steps) {
      const Outcome o = step[0] == "close" ? command("close", step[1])
                                           : settle(step[0], std::vector<std::string>(step.begin() + 1, step.end()));
      ASSERT_EQ(o.status, kDone) << o.err;
    }
    if (!c.change.empty()) sql(c.change);
    const std::string before = open().dump();
    const Outcome o = command("discard", c.discard[0], std::vector<std::string>(c.discard.begin() + 1, c.discard.end()));
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE((o.out + o.err).find(c.said), std::string::npos) << o.out << o.err;
    if (c.status != kDone) {
      EXPECT_EQ(open().dump(), before);
      continue;
    }
    Db db = open();
    EXPECT_EQ(db.rows("SELECT (SELECT count(*) FROM RUN) + (SELECT count(*) FROM TAB_N) + "
                      "(SELECT count(*) FROM RRU) + (SELECT count(*) FROM RESULT)"),
              Rows{"0"});
    EXPECT_EQ(db.rows("SELECT CUOTA FROM MSP"), Rows{c.cuota});
  }
}

// No stored installment and no rate to compute one: named by settle and by
// check, and settled all the same.
TEST_P(Batches, ALoanThatCanNeverBeDeductedIsNamed) {
  sql("INSERT INTO CMP VALUES ('ZERO', 'K3', 'I3', 0.0, 'Fija', '', 0, '');");
  add_loan("LM", "E1", "M");
  add_loan("LZ", "E2", "M", 0.0, "2024-01-01", "ZERO");
  const std::string named = "MSP 'LZ': CUOTA = 0.0 is no installment, and CMP 'ZERO' gives no rate to compute one";
  const Outcome checked = run({"check", "--db", db_, "--period", "P1"});
  EXPECT_EQ(checked.status, kDone) << checked.out;
  EXPECT_NE(checked.out.find(named), std::string::npos) << checked.out;
  EXPECT_EQ(checked.out.find("'LM'"), std::string::npos) << checked.out;

  const Outcome settled = settle("P1");
  ASSERT_EQ(settled.status, kDone) << settled.err;
  EXPECT_NE(settled.err.find("pgdta: note: 1 loan(s) can never be deducted:\n  " + named), std::string::npos)
      << settled.err;
  EXPECT_EQ(open().rows("SELECT N_PRESTAMO FROM RESULT ORDER BY 1"), (Rows{"LM", "LZ"}));
}

}  // namespace

PGDTA_ON_BOTH_STORES(Batches);

}  // namespace pgdta_test
