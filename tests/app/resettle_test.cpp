// Re-settling a period undoes only what its replaced run wrote: a loan
// corrected by hand since keeps the correction, and the program says so.
#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;

TEST_P(App, ResettlingKeepsLoansChangedSinceTheReplacedRun) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0),"
      "('L2', 'E2', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0),"
      "('L3', 'E3', 'FIX', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  ASSERT_EQ(settle("P1").status, kDone);
  EXPECT_6(open().real("SELECT CUOTA FROM MSP WHERE N_PRESTAMO = 'L1'"), 94.559597);
  // By hand: L1's installment, L3's rate; L2 is left as the run wrote it.
  sql("UPDATE MSP SET CUOTA = 500 WHERE N_PRESTAMO = 'L1'; UPDATE MSP SET TASA = 3 WHERE N_PRESTAMO = 'L3';");

  const Outcome again = settle("P1", {"--format", "json"});
  ASSERT_EQ(again.status, kDone) << again.err;
  EXPECT_NE(again.err.find("2 loan(s) rewritten by replaced run 1 have changed since"), std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("'L1', 'L3'"), std::string::npos) << again.err;
  EXPECT_NE(again.out.find("\"kept\": [\n    \"L1\",\n    \"L3\"\n  ]"), std::string::npos) << again.out;

  Db db = open();
  // L1 is settled on the installment set by hand; L2 computed anew from its
  // values before run 1, as before.
  EXPECT_EQ(db.rows("SELECT N_PRESTAMO, PREV_CUOTA, PREV_TASA FROM RESULT WHERE N_PRESTAMO < 'L3' ORDER BY 1"),
            (std::vector<std::string>{"L1|500.0|2.0", "L2|0.0|0.0"}));
  EXPECT_6(db.real("SELECT PREV_CUOTA FROM RESULT WHERE N_PRESTAMO = 'L3'"), 94.559597);
  EXPECT_EQ(db.rows("SELECT PREV_TASA FROM RESULT WHERE N_PRESTAMO = 'L3'"), std::vector<std::string>{"3.0"});
  EXPECT_EQ(db.rows("SELECT CUOTA FROM MSP WHERE N_PRESTAMO = 'L1'"), std::vector<std::string>{"500.0"});
  EXPECT_6(db.real("SELECT CUOTA FROM MSP WHERE N_PRESTAMO = 'L2'"), 94.559597);

  // Nothing changed by hand since: nothing to say.
  const Outcome third = settle("P1");
  ASSERT_EQ(third.status, kDone) << third.err;
  EXPECT_EQ(third.err, "");
}


}  // namespace
