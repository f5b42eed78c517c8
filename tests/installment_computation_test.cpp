/*
 * Checks how an installment is computed from balance, rate and remaining term, first on the
 * routine alone and then through the whole PGDTA call. The fixture sets up a loan of 1000.0 over
 * 360 days in 30-day intervals at 2 percent per interval, and the tests bend one input or a few of
 * them. Direct tests read the working variables of their Call; tests of the whole call read what
 * reached the store. GLO:NUMERO starts at 77, so a changed value shows that the count of paid
 * installments was handed out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pgdta/export.hpp"
#include "tests/fixture.hpp"

namespace pgdta::testing {
namespace {

class InstallmentComputation : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    position_loan();
    msp.Plazo = 360;
    cmp.TASA = 2.0;  // per period: the source is not "Moneda"
    cmp.MONEDAINT = "USD";
    glo.NUMERO = 77;
  }
  // Sets the run type and switches tracing on before the routine runs, since a directly driven
  // Call has not been through the start of a posting run.
  static void compute(Call& call, const char* run_type) {
    call.p.loc.TIPO = run_type;
    call.p.loc.DEBUG = 1;
    call.p.installment_computation();
  }
};

// The steps are 360 / 30 = 12 installments, 1.02^12 = 1.268242, its inverse 0.788493, (1 -
// 0.788493) / 0.02 = 10.575341, and 1000 / 10.575341 = 94.559597. With a blank run type NUMERO
// keeps its 77.
TEST_F(InstallmentComputation, WorkedExample) {
  Call call;
  compute(call, " ");
  const WorkingVariables& v = call.vars;
  EXPECT_EQ(v.SldTtl, 1000.0);
  EXPECT_EQ(v.n_r_k, 12.0);
  EXPECT_EQ(v.ncuotaspag, 0);
  EXPECT_NEAR(v.fACTOR, 1.268242, 5e-7);
  EXPECT_NEAR(v.factor2, 0.788493, 5e-7);
  EXPECT_NEAR(v.factor3, 10.575341, 5e-7);
  EXPECT_NEAR(v.Cuota, 94.559597, 5e-7);
  EXPECT_EQ(glo.NUMERO, 77);
  EXPECT_EQ(call.p.loc.AUX_CODIGO.view(), "");
  EXPECT_EQ(call.p.loc.AUX_VALOR, 0.0);
  EXPECT_EQ(store.calls, std::vector<std::string>{"O_SLDMSP CAP P-001"});
  EXPECT_EQ(trace(), (std::vector<std::string>{
                         " SldTtl$ 1000 MSP:N_PRESTAMO P-001 n_r_k$ 12 MSP:Plazo 360 MSP:Amortizacion 30"
                         " ncuotaspag# 0",
                         " SldTtl$ 1000 n_r_k$ 12 loc:tasa 2 fACTOR$ 1.2682417945625455 factor2$ 0.7884931755816562"
                         " factor3$ 10.575341220917188 Cuota$ 94.55959662295143",
                     }));
}

// Paid installments are whole intervals since the start, cut toward zero: 95 days give 3, -10 give
// 0 and -40 give -1, which lengthens the term to 13. A remainder of zero or less becomes one
// installment, 1000 * 1.02 = 1020, while a positive fraction such as 15 / 30 = 0.5 stays as it is.
TEST_F(InstallmentComputation, Cases) {
  const int start = msp.F_INICIO;
  const struct {
    const char* what;
    const char* run_type;
    int plazo, deduc;
    int processing_day;  // days after the start
    double n_r_k;
    int paid;
    int numero;
    double installment;  // to six decimals
  } cases[] = {
      {"run C counts paid installments", "C", 360, 0, 95, 9.0, 3, 3, 122.515437},
      {"run C in lower case", "c", 360, 0, 95, 9.0, 3, 3, 122.515437},
      {"all paid: one installment left", "C", 360, 0, 360, 1.0, 12, 12, 1020.0},
      {"more paid than the term", "C", 360, 0, 400, 1.0, 13, 13, 1020.0},
      {"processing 10 days before the start", "C", 360, 0, -10, 12.0, 0, 0, 94.559597},
      {"processing 40 days before the start", "C", 360, 0, -40, 13.0, -1, -1, 88.118353},
      {"blank run type counts nothing", " ", 360, 0, 95, 12.0, 0, 77, 94.559597},
      {"term not a whole number of intervals", " ", 45, 0, 0, 1.5, 0, 77, 683.360836},
      {"less than one interval is kept", " ", 15, 0, 0, 0.5, 0, 77, 2029.950494},
      {"days taken off the term", " ", 360, 60, 0, 10.0, 0, 77, 111.326528},
      {"more days taken off than the term", " ", 360, 400, 0, 1.0, 0, 77, 1020.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // NUMERO outlives a Call, so it is set back here; otherwise a count from a "C" case would show
    // up in the blank cases after it.
    glo.NUMERO = 77;
    glo.F_ID = start + c.processing_day;
    msp.Plazo = c.plazo;
    msp.PLAZO_DEDUC = c.deduc;
    Call call;
    compute(call, c.run_type);
    EXPECT_EQ(call.vars.n_r_k, c.n_r_k);
    EXPECT_EQ(call.vars.ncuotaspag, c.paid);
    EXPECT_EQ(glo.NUMERO, c.numero);
    EXPECT_NEAR(call.vars.Cuota, c.installment, 5e-7);
  }
}

// A rate must be positive and finite. Run type "C" is used because it would otherwise change
// NUMERO, so the 77 shows that the routine left before counting.
TEST_F(InstallmentComputation, NoRateComputesNothing) {
  for (const double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
    SCOPED_TRACE(rate);
    store.rru_lines.clear();
    store.calls.clear();
    cmp.TASA = rate;
    Call call;
    compute(call, "C");
    EXPECT_EQ(call.vars.Cuota, 0.0);
    EXPECT_EQ(call.vars.SldTtl, 0.0);
    EXPECT_EQ(glo.NUMERO, 77);
    EXPECT_TRUE(store.calls.empty());  // no balance asked for
    EXPECT_EQ(trace(), std::vector<std::string>{" PrestamoP-001 EMPLEADO E01 Tasa No Generada 10.01.2024 CMP:MONEDAINT USD"});
  }
}

TEST_F(InstallmentComputation, RateTooSmallForAnAnnuityGivesNoInstallment) {
  // 1 + 1e-17 rounds to 1: no annuity factor, and the quotient would be infinite.
  cmp.TASA = 1e-15;
  // The fixture leaves the stored installment unset, so the whole call has to compute one. It must
  // then refuse the infinite result, with no posting and no rewrite.
  store.settings.insert_or_assign("Msp:DebugPgdta", std::string("1"));
  PGDTA();
  EXPECT_TRUE(store.entries.empty());
  EXPECT_TRUE(store.rewrites.empty());
  // The start line, then I2 and I3 as computed.
  EXPECT_EQ(trace().back(), " SldTtl$ 1000 n_r_k$ 12 loc:tasa 1e-15 fACTOR$ 1 factor2$ 1 factor3$ 0 Cuota$ inf");
  EXPECT_EQ(store.rru_lines.size(), 3U);
}

// Here the rate is good and the interval is zero, so the number of installments cannot be formed.
// Neither run type may post, rewrite or touch NUMERO.
TEST_F(InstallmentComputation, NoIntervalComputesNoInstallment) {
  msp.Amortizacion = 0;
  tnm.DIAS_PERIODO = 0.0;
  for (const char* run_type : {"", "C"}) {
    glo.STRING = run_type;
    PGDTA();
    EXPECT_TRUE(store.entries.empty());
    EXPECT_TRUE(store.rewrites.empty());
    EXPECT_EQ(glo.NUMERO, 77);
  }
}

// With an interval of one day nothing is scaled down. The term is 2^31 - 1 + 1 = 2^31, one more
// than 32 signed bits hold, and the 2^32 - 1 days elapsed are held at 2^31 - 1, which leaves
// exactly one installment.
TEST_F(InstallmentComputation, ExtremeTermsDoNotOverflow) {
  msp.Plazo = std::numeric_limits<std::int32_t>::max();
  msp.PLAZO_DEDUC = -1;
  msp.Amortizacion = 1;
  glo.F_ID = std::numeric_limits<std::int32_t>::max();
  msp.F_INICIO = std::numeric_limits<std::int32_t>::min();
  Call call;
  compute(call, "C");
  EXPECT_EQ(call.vars.ncuotaspag, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(call.vars.n_r_k, 2147483648.0 - 2147483647.0);
}

// Takes the other source of the rate, the currency table, with a row dated on the loan's start. A
// failure there has to end the call as a missing rate does.
TEST_F(InstallmentComputation, NoRateFromTheCurrencyTableEndsTheCall) {
  cmp.TIPO_TASA = "Moneda";
  cmp.USA_TASA_ADIC = "S";
  cmp.TASA_ADIC = -200.0;  // combined annual rate below -100 percent
  host::MNDC r;
  r.FECHA = msp.F_INICIO;
  r.VALOR = 12.0;
  store.mndc_rows = {r};
  PGDTA();
  EXPECT_TRUE(store.entries.empty());
  EXPECT_TRUE(store.rewrites.empty());
}

}  // namespace
}  // namespace pgdta::testing
