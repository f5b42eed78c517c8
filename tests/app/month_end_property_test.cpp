// Whatever order a clerk settles, closes, reopens, discards and skips in,
// over two payrolls: every step is either refused with nothing changed, or
// taken; and the ledger it leaves never takes a deduction twice, loses one,
// or takes one on a balance that is no longer true.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

constexpr int kSteps = 300;
constexpr unsigned kSeed = 20240131;

const std::vector<std::string> kPeriods = {"Q01", "Q02", "Q03", "Q04", "Q05", "Q06", "Q07", "Q08", "Q09",
                                           "Q10", "Q11", "Q12", "M01", "M02", "M03", "M04", "M05", "M06"};
const std::vector<std::string> kEmployees = {"E1", "E2", "E3", "E4", "E5", "E6"};
const std::vector<std::string> kLoans = {"A1", "A2", "A3", "A4", "A5", "A6", "B1", "B2", "B3", "B4", "B5", "B6"};

// What must hold of the database after every step: each query lists what
// breaks its rule, so it must come back empty.
struct Rule {
  const char* what;
  const char* query;
};
const Rule kRules[] = {
    {"the capital a loan's closed postings booked is the capital its closed results booked",
     "SELECT M.N_PRESTAMO FROM MSP M WHERE round(100 * COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T JOIN RUN R ON "
     "R.ID = T.RUN_ID WHERE R.CLOSED = 1 AND T.ROLE = 'K' AND T.N_PRESTAMO = M.N_PRESTAMO), 0)) <> round(100 * "
     "COALESCE((SELECT sum(S.CAPITAL) FROM RESULT S JOIN RUN R ON R.ID = S.RUN_ID WHERE R.CLOSED = 1 AND "
     "S.N_PRESTAMO = M.N_PRESTAMO), 0))"},
    {"no loan pays back more than it owes",
     "SELECT M.N_PRESTAMO FROM MSP M WHERE round(100 * COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T JOIN RUN R ON "
     "R.ID = T.RUN_ID WHERE R.CLOSED = 1 AND T.ROLE = 'K' AND T.N_PRESTAMO = M.N_PRESTAMO), 0)) > round(100 * "
     "M.MONTO)"},
    {"no loan has two ordinary postings on one end date",
     "SELECT T.N_PRESTAMO, C.F_Fin FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID "
     "WHERE upper(substr(R.RUN_TYPE, 1, 1)) <> 'C' GROUP BY T.N_PRESTAMO, C.F_Fin "
     "HAVING count(DISTINCT T.RUN_ID) > 1"},
    {"every closed run started from the balance the closed runs before it left",
     "SELECT S.RUN_ID, S.N_PRESTAMO FROM RESULT S JOIN RUN R ON R.ID = S.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID "
     "JOIN MSP M ON M.N_PRESTAMO = S.N_PRESTAMO WHERE R.CLOSED = 1 AND round(100 * S.BALANCE) <> round(100 * "
     "(M.MONTO - COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T JOIN RUN R2 ON R2.ID = T.RUN_ID JOIN CPR C2 ON "
     "C2.ID = R2.CPR_ID WHERE R2.CLOSED = 1 AND T.ROLE = 'K' AND T.N_PRESTAMO = S.N_PRESTAMO AND "
     "C2.F_Fin < C.F_Fin), 0)))"},
    {"no loan is deducted before it starts",
     "SELECT T.RUN_ID, T.N_PRESTAMO FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID "
     "JOIN MSP M ON M.N_PRESTAMO = T.N_PRESTAMO WHERE C.F_Fin < M.F_INICIO"},
    {"nothing is deducted once the balance is 0",
     "SELECT T.RUN_ID, T.N_PRESTAMO FROM TAB_N T JOIN RESULT S ON S.RUN_ID = T.RUN_ID AND "
     "S.N_PRESTAMO = T.N_PRESTAMO WHERE S.BALANCE <= 0"},
    {"a loan is deducted only in its own payroll",
     "SELECT T.RUN_ID, T.N_PRESTAMO FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID "
     "JOIN MSP M ON M.N_PRESTAMO = T.N_PRESTAMO WHERE rtrim(C.TNM_ID) <> rtrim(M.TNM_ID)"},
    {"the booked capital kept for each loan is what its closed postings add up to",
     "SELECT L.N FROM (SELECT N_PRESTAMO AS N FROM CLOSED_CAPITAL UNION SELECT N_PRESTAMO FROM TAB_N) L "
     "WHERE round(100 * COALESCE((SELECT K.BOOKED FROM CLOSED_CAPITAL K WHERE K.N_PRESTAMO = L.N), 0)) <> "
     "round(100 * COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID WHERE R.CLOSED = 1 "
     "AND T.ROLE = 'K' AND T.N_PRESTAMO = L.N), 0))"},
};

class MonthEndProperty : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped()) return;
    sql("DELETE FROM CPR; INSERT INTO TNM VALUES ('Q', 15);"
        "INSERT INTO CPR VALUES ('Q01', 'Q', '2024-01-15'); INSERT INTO CPR VALUES ('Q02', 'Q', '2024-01-31');"
        "INSERT INTO CPR VALUES ('Q03', 'Q', '2024-02-15'); INSERT INTO CPR VALUES ('Q04', 'Q', '2024-02-29');"
        "INSERT INTO CPR VALUES ('Q05', 'Q', '2024-03-15'); INSERT INTO CPR VALUES ('Q06', 'Q', '2024-03-31');"
        "INSERT INTO CPR VALUES ('Q07', 'Q', '2024-04-15'); INSERT INTO CPR VALUES ('Q08', 'Q', '2024-04-30');"
        "INSERT INTO CPR VALUES ('Q09', 'Q', '2024-05-15'); INSERT INTO CPR VALUES ('Q10', 'Q', '2024-05-31');"
        "INSERT INTO CPR VALUES ('Q11', 'Q', '2024-06-15'); INSERT INTO CPR VALUES ('Q12', 'Q', '2024-06-30');"
        "INSERT INTO CPR VALUES ('M01', 'M', '2024-01-31'); INSERT INTO CPR VALUES ('M02', 'M', '2024-02-29');"
        "INSERT INTO CPR VALUES ('M03', 'M', '2024-03-31'); INSERT INTO CPR VALUES ('M04', 'M', '2024-04-30');"
        "INSERT INTO CPR VALUES ('M05', 'M', '2024-05-31'); INSERT INTO CPR VALUES ('M06', 'M', '2024-06-30');"
        "INSERT INTO SETTING VALUES ('Msp:CtlPag', '', 'S');");
    // Computed and stored installments, short terms paid off within the
    // periods, a fractional term, late starts, and an employee in both
    // payrolls.
    const char* const loans[] = {
        "('A1', 'E1', 'FIX', 1000, '2024-01-01', 90, 15, 0, 0, NULL, 0, 'Q')",
        "('A2', 'E1', 'FIX', 600, '2024-01-01', 360, 30, 1.5, 0, NULL, 120, 'Q')",
        "('A3', 'E2', 'FIX', 2000, '2024-02-01', 180, 15, 0, 0, NULL, 0, 'Q')",
        "('A4', 'E2', 'FIX', 300, '2024-01-01', 45, 15, 0, 0, NULL, 0, 'Q')",
        "('A5', 'E3', 'FIX', 1500, '2024-03-01', 120, 15, 0, 0, NULL, 0, 'Q')",
        "('A6', 'E3', 'FIX', 800, '2024-01-01', 100, 30, 0, 0, NULL, 0, 'Q')",
        "('B1', 'E4', 'FIX', 1200, '2024-01-01', 90, 30, 0, 0, NULL, 0, 'M')",
        "('B2', 'E4', 'FIX', 500, '2024-01-01', 60, 30, 0, 0, NULL, 0, 'M')",
        "('B3', 'E5', 'FIX', 900, '2024-02-15', 360, 30, 2.0, 0, NULL, 100, 'M')",
        "('B4', 'E5', 'FIX', 400, '2024-01-01', 90, 30, 0, 0, NULL, 0, 'M')",
        "('B5', 'E1', 'FIX', 700, '2024-01-01', 120, 30, 0, 0, NULL, 0, 'M')",
        "('B6', 'E6', 'FIX', 1000, '2024-01-01', 360, 30, 0, 0, NULL, 0, 'M')",
    };
    for (const char* loan : loans) {
      sql(std::string("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, "
                      "PLAZO_DEDUC, F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ") +
          loan + ";");
    }
  }

  // Where the payrolls stand: the `nth` period of each after its last
  // closed one. A clerk mostly works there; a walk over any period would soon be
  // refused at every step.
  std::vector<std::string> frontier(Db& db, int nth) {
    return db.rows(
        "SELECT ID FROM (SELECT C.ID, row_number() OVER (PARTITION BY C.TNM_ID ORDER BY C.F_Fin) AS N FROM CPR C "
        "WHERE C.F_Fin > COALESCE((SELECT max(D.F_Fin) FROM RUN R JOIN CPR D ON D.ID = R.CPR_ID WHERE R.CLOSED = 1 "
        "AND D.TNM_ID = C.TNM_ID), '')) F WHERE N = " +
        std::to_string(nth) + " ORDER BY ID");
  }

  // One step a clerk might take, drawn at random.
  std::vector<std::string> draw(std::mt19937& rng, Db& db) {
    const auto pick = [&rng](const std::vector<std::string>& from) {
      return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    const int where = std::uniform_int_distribution<int>(0, 19)(rng);
    const std::vector<std::string> near = where < 3 ? kPeriods : frontier(db, where < 6 ? 2 : 1);
    const std::string period = pick(near.empty() ? kPeriods : near);
    // Closing, discarding and reopening mostly aim at a run that is there:
    // the first open ordinary run of a payroll to close, any open run to
    // discard, the last closed run of a payroll to reopen.
    const auto aimed = [&](const std::string& query) {
      const std::vector<std::string> runs = db.rows(query);
      return runs.empty() || where < 3 ? period : pick(runs);
    };
    const std::string to_close = aimed(
        "SELECT DISTINCT CPR_ID FROM (SELECT R.CPR_ID, rank() OVER (PARTITION BY C.TNM_ID ORDER BY C.F_Fin) AS N "
        "FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID WHERE R.CLOSED = 0 AND upper(substr(R.RUN_TYPE, 1, 1)) <> 'C') F "
        "WHERE N = 1 ORDER BY 1");
    const std::string to_discard = aimed("SELECT DISTINCT CPR_ID FROM RUN WHERE CLOSED = 0 ORDER BY 1");
    const std::string to_reopen = aimed(
        "SELECT DISTINCT CPR_ID FROM (SELECT R.CPR_ID, rank() OVER (PARTITION BY C.TNM_ID ORDER BY C.F_Fin DESC) AS N "
        "FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID WHERE R.CLOSED = 1) F WHERE N = 1 ORDER BY 1");
    std::vector<std::string> step;
    switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
      case 0:
      case 1:
        step = {"settle", "--period", period, "--no-progress"};
        break;
      case 2:
        step = {"settle", "--period", period, "--no-progress", "--employee", pick(kEmployees)};
        break;
      case 3:
        step = {"settle", "--period", period, "--no-progress", "--loan", pick(kLoans)};
        break;
      case 4:
        step = {"settle", "--period", period, "--no-progress", "--type", "C"};
        break;
      case 5:
      case 6:
      case 7:
        step = {"close", "--period", to_close};
        break;
      case 8:
        step = {"reopen", "--period", to_reopen};
        break;
      case 9:
      case 10:
        step = std::uniform_int_distribution<int>(0, 2)(rng) != 0
                   ? std::vector<std::string>{"discard", "--period", to_discard}
                   : std::vector<std::string>{"discard", "--period", to_discard, "--type", "C"};
        break;
      default:
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
          step = {"skip", "--period", period, "--reason", "no payroll"};
        } else {
          step = {"settle", "--period", period, "--no-progress", "--dry-run"};
        }
        break;
    }
    step.insert(step.begin() + 1, {"--db", db_});
    return step;
  }
};

TEST_P(MonthEndProperty, EveryStepIsRefusedWholeOrTakenAndTheLedgerStaysTrue) {
  // PGDTA_PROPERTY_SEED walks another way, for a fresh look.
  const char* seed = std::getenv("PGDTA_PROPERTY_SEED");
  std::mt19937 rng(seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : kSeed);
  Db db = open();
  int taken = 0;
  int closed = 0;
  std::string history;
  for (int i = 0; i < kSteps; ++i) {
    const std::vector<std::string> step = draw(rng, db);
    std::string shown;
    for (std::size_t a = 0; a < step.size(); ++a) {
      if (a != 2) shown += (shown.empty() ? "" : " ") + step[a];  // the database's path aside
    }
    history += "\n  " + shown;
    const std::string before = db.dump();
    const Outcome o = run(step);
    ASSERT_TRUE(o.status == kDone || o.status == kBadInput) << "step " << i << ": " << o.err << history;
    if (o.status == kBadInput) {
      ASSERT_EQ(db.dump(), before) << "step " << i << " was refused but changed the database" << history;
      continue;
    }
    ++taken;
    if (step[0] == "close") ++closed;
    for (const Rule& rule : kRules) {
      ASSERT_EQ(db.rows(rule.query), std::vector<std::string>{}) << rule.what << ", after step " << i << history;
    }
  }
  // The walk reaches far enough to mean something.
  EXPECT_GT(taken, kSteps / 5);
  EXPECT_GT(closed, 5);
}

PGDTA_ON_BOTH_STORES(MonthEndProperty);

}  // namespace
}  // namespace pgdta_test
