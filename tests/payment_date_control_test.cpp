/*
 * Checks the decision whether a loan is due in the payroll period at hand, when its deduction
 * interval differs from the length of the period. The due date counts from the last deduction, or
 * from the loan's start when there is none, and is held against a control day taken from the end
 * of the period. The outcome is left in PAGA, with the control day and the days added to it in the
 * working variables. A table covers switch and calendar, and further tests cover the trace line
 * and the host's records.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/fixture.hpp"

namespace pgdta::testing {
namespace {

class PaymentDateControl : public HostTest {
 protected:
  // Runs the control as the posting run does, with tracing on.
  static void control(Call& call, const char* ctlpag) {
    call.p.loc.CTLPAG = ctlpag;
    call.p.loc.DEBUG = 1;
    // PAGA starts at "pay", so a control that is switched off leaves the loan to be deducted.
    call.p.loc.PAGA = 1;
    call.p.payment_date_control();
  }
};

TEST_F(PaymentDateControl, Cases) {
  // The switch is "S" in either case; trailing blanks are ignored, a leading one is not. The end
  // of February counts as day 30: 28.02.2023 gets 2 days and becomes 02.03, which equals 31.01
  // plus 30 days, so the loan is due. 27 February and 30 April get no days added.
  const struct {
    const char* what;
    double period_days;
    int interval;
    const char* ctlpag;
    host::Date last, start, period_end;
    int paga;
    int dias_exc;
    host::Date control_day;  // 0: the test is not run
  } cases[] = {
      {"interval equals the period", 30, 30, "S", day(2024, 1, 15), 0, day(2024, 1, 31), 1, 0, 0},
      {"control off: No", 15, 30, "No", day(2024, 1, 15), 0, day(2024, 1, 31), 1, 0, 0},
      {"control off: empty", 15, 30, "", day(2024, 1, 15), 0, day(2024, 1, 31), 1, 0, 0},
      {"control off: leading blank", 15, 30, " S", day(2024, 1, 15), 0, day(2024, 1, 31), 1, 0, 0},
      {"control off: SI", 15, 30, "SI", day(2024, 1, 15), 0, day(2024, 1, 31), 1, 0, 0},
      {"not due yet", 15, 30, "S", day(2024, 1, 15), 0, day(2024, 1, 31), 0, 0, day(2024, 1, 31)},
      {"due: lower case", 15, 30, "s", day(2024, 1, 15), 0, day(2024, 2, 15), 1, 0, day(2024, 2, 15)},
      {"due: trailing blank", 15, 30, "S ", day(2024, 1, 15), 0, day(2024, 2, 15), 1, 0, day(2024, 2, 15)},
      {"28 February: equality pays", 15, 30, "S", day(2023, 1, 31), 0, day(2023, 2, 28), 1, 2, day(2023, 3, 2)},
      {"29 February", 15, 30, "S", day(2024, 1, 31), 0, day(2024, 2, 29), 1, 1, day(2024, 3, 1)},
      {"27 February", 15, 30, "S", day(2023, 1, 31), 0, day(2023, 2, 27), 0, 0, day(2023, 2, 27)},
      {"30 April", 15, 30, "S", day(2023, 4, 15), 0, day(2023, 4, 30), 0, 0, day(2023, 4, 30)},
      {"no deduction yet: from the start", 15, 30, "S", 0, day(2024, 1, 20), day(2024, 1, 31), 0, 0,
       day(2024, 1, 31)},
      {"no dates at all: due", 15, 30, "S", 0, 0, day(2024, 1, 31), 1, 0, day(2024, 1, 31)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Call call;
    // The store lasts for the whole loop, so lines of the case before would spoil the count below.
    store.rru_lines.clear();
    tnm.DIAS_PERIODO = c.period_days;
    msp.Amortizacion = c.interval;
    msp.F_ULT_DSCTO = c.last;
    msp.F_INICIO = c.start;
    cpr.F_Fin = c.period_end;
    control(call, c.ctlpag);
    EXPECT_EQ(call.p.loc.PAGA, c.paga);
    EXPECT_EQ(call.vars.DiasExc, c.dias_exc);
    EXPECT_EQ(call.vars.FCTCTL, c.control_day);
    // One trace line is written when the dates are compared, and none when the control is skipped.
    EXPECT_EQ(store.rru_lines.size(), c.control_day != 0 ? 1U : 0U);
  }
}

// The first call adds the interval, 15.01 + 30 days = 14.02, which lies after 31.01. The second
// shows NVAAMO 31 and a due date of 15.02, equal to the control day, so it pays.
TEST_F(PaymentDateControl, TraceShowsTheDecision) {
  tnm.DIAS_PERIODO = 15.0;
  msp.Amortizacion = 30;
  msp.F_ULT_DSCTO = day(2024, 1, 15);

  Call first;
  cpr.F_Fin = day(2024, 1, 31);
  control(first, "S");
  Call second;
  cpr.F_Fin = day(2024, 2, 15);
  control(second, "S");

  EXPECT_EQ(trace(), (std::vector<std::string>{
                         " FPAGAR$ 14.02.2024 FCTCTL$ 31.01.2024 MSPF_Ult_Dscto$ 15.01.2024 MSPAmortizacion$ 30"
                         " NVAAMO$ 0 CPR:F_Fin 31.01.2024 DiasExc# 0 0-No se paga, 1-si se paga 0",
                         " FPAGAR$ 15.02.2024 FCTCTL$ 15.02.2024 MSPF_Ult_Dscto$ 15.01.2024 MSPAmortizacion$ 30"
                         " NVAAMO$ 31 CPR:F_Fin 15.02.2024 DiasExc# 0 0-No se paga, 1-si se paga 1",
                     }));
}

// The loan is due here, yet the control only decides: the date of the last deduction stays as it
// was and no rewrite is sent.
TEST_F(PaymentDateControl, ChangesNoHostField) {
  tnm.DIAS_PERIODO = 15.0;
  msp.Amortizacion = 30;
  msp.F_ULT_DSCTO = day(2024, 1, 15);
  cpr.F_Fin = day(2024, 2, 15);
  Call call;
  control(call, "S");
  EXPECT_EQ(msp.F_ULT_DSCTO, day(2024, 1, 15));
  EXPECT_TRUE(store.rewrites.empty());
}

}  // namespace
}  // namespace pgdta::testing
