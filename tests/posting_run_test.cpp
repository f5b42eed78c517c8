/*
 * Runs the exported PGDTA from start to end against the in-memory store and checks postings, the
 * rewritten loan, trace lines and the order of store calls. A run reads its two settings, may stop
 * at the payment date control, takes the stored installment or computes one, asks for the balance,
 * posts interest and then capital, and rewrites the loan. Each early exit has a test showing what
 * was already done by then. The last test drives the trace routine alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "pgdta/export.hpp"
#include "tests/fixture.hpp"

namespace pgdta::testing {
namespace {

using Lines = std::vector<std::string>;

// The usual case: 100.0 stored at 2.5 percent on a balance of 1000.0, with tracing on. CMP has no
// rate here, so a test that needs a computed installment must set one.
class PostingRun : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    position_loan();
    msp.CUOTA = 100.0;
    msp.TASA = 2.5;
    cmp.Cpto_i = "INT";
    store.settings["Msp:DebugPgdta"] = "1";
  }
};

// Interest is 1000 * 2.5 / 100 = 25 and capital is the rest, 100 - 25 = 75. Interest is posted
// first, and the tests below rely on that order.
TEST_F(PostingRun, StoredInstallmentIsSplitIntoInterestAndCapital) {
  PGDTA();

  ASSERT_EQ(store.entries.size(), 2U);
  EXPECT_EQ(store.entries[0].CODIGO.view(), "INT");
  EXPECT_EQ(store.entries[0].VALOR, 25.0);
  EXPECT_EQ(store.entries[1].CODIGO.view(), "CAP");
  EXPECT_EQ(store.entries[1].VALOR, 75.0);
  for (const host::TAB_N& e : store.entries) {
    EXPECT_EQ(e.AUX_CODIGO.view(), "");
    EXPECT_EQ(e.AUX_VALOR, 0.0);
  }
  ASSERT_EQ(store.rewrites.size(), 1U);
  EXPECT_EQ(store.rewrites[0].CUOTA, 100.0);
  EXPECT_EQ(store.rewrites[0].TASA, 2.5);
  EXPECT_EQ(store.rewrites[0].N_PRESTAMO.view(), "P-001");

  EXPECT_EQ(trace(), (Lines{
                         " INICIA PGDTaP-001 EMPLEADO E01  msp:f_inicio 10.01.2024",
                         " SldTtl$ 1000 loc:tasa 2.5 Vlr$ 25 CMP:Cpto_i INT CuotaInt$ 25",
                         " Cuota$ 100 CuotaInt$ 25 Cuotak$ 75 Vlr$ 75 CMP:Cpto_k CAP",
                     }));
  // Read from the store itself, because trace() strips the blanks that fill a line.
  for (const std::string& line : store.rru_lines) EXPECT_EQ(line.size(), 1500U);
  // The balance comes after both settings, so a run that stops early never asks for it.
  EXPECT_EQ(store.calls, (Lines{
                             "VARCPTGEN Msp:DebugPgdta No No CAP",
                             "VARCPTGEN Msp:CtlPag No No CAP",
                             "O_SLDMSP CAP P-001",
                         }));
  EXPECT_TRUE(store.sql.empty());
}

// The value is cut to a whole number, held within 32 signed bits, and its low byte decides: 256
// gives 0, 257 gives 1, -1 gives 255. The bound matters for -4294967297: held at -2^31 its low
// byte is 0, while its own low byte would be 255.
TEST_F(PostingRun, TraceSwitchKeepsTheLowEightBitsOfTheWholeNumber) {
  const std::string beyond_any_real = "1" + std::string(400, '0');
  const struct {
    const char* value;
    bool traced;
  } cases[] = {
      {"No", false},  {"1", true},     {"256", false},         {"257", true},
      {"0", false},   {"1.9", true},   {"0.9", false},         {"-1", true},
      {"-0.5", false}, {"4294967297", true} /* clamped to 2^31-1 */, {"-4294967297", false} /* -2^31 */,
      {beyond_any_real.c_str(), true},
  };
  for (const auto& c : cases) {
    store.rru_lines.clear();
    store.settings["Msp:DebugPgdta"] = c.value;
    PGDTA();
    EXPECT_EQ(!store.rru_lines.empty(), c.traced) << c.value;
  }
}

// The first character of GLO:STRING is the run type. "C" in either case computes even over a
// stored installment and rewrites the loan without posting. Any other type shown here computes
// only when the stored installment is not positive. The computed 94.559597 comes from the rate in
// CMP, not from the 2.5 in the loan.
TEST_F(PostingRun, RunTypeDecidesWhetherTheInstallmentIsComputedAnew) {
  // Rate 2.0 per period from CMP; 360 days in 30-day installments.
  cmp.TASA = 2.0;
  msp.Plazo = 360;
  glo.F_ID = msp.F_INICIO;  // nothing paid yet in a run of type "C"
  const struct {
    const char* string;
    double stored;
    double installment;
    std::size_t posted;
  } cases[] = {
      {"", 100.0, 100.0, 2},          // stored installment
      {" C", 100.0, 100.0, 2},        // run type is the leading blank
      {"X", 0.0, 94.559597, 2},       // none stored: computed
      {"X", -1.0, 94.559597, 2},      //   likewise for a negative one
      {"C", 100.0, 94.559597, 0},     // "C" computes anew and posts nothing
      {"c  ", 100.0, 94.559597, 0},   //   in either case
      {"Cx", 100.0, 94.559597, 0},    //   only the first character counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("GLO:STRING '") + c.string + "'");
    store.entries.clear();
    store.rewrites.clear();
    glo.STRING = c.string;
    // Set again on each pass, so that no case depends on what the run before left in the loan.
    msp.CUOTA = c.stored;
    msp.TASA = 2.5;
    PGDTA();
    ASSERT_EQ(store.rewrites.size(), 1U);
    EXPECT_NEAR(store.rewrites[0].CUOTA, c.installment, 5e-7);
    EXPECT_EQ(store.entries.size(), c.posted);
  }
}

TEST_F(PostingRun, NoInstallmentEndsTheRunBeforeTheBalance) {
  msp.CUOTA = 0.0;  // computed anew, but CMP gives no rate
  PGDTA();
  EXPECT_TRUE(store.entries.empty());
  EXPECT_TRUE(store.rewrites.empty());
  EXPECT_EQ(store.calls.size(), 2U);  // the two settings only
  ASSERT_EQ(trace().size(), 2U);      // T1, then the computation's "no rate" line
}

// Interest is 5000 * 0.025 = 125, so capital is 100 - 125 = -25 and its posting is refused.
TEST_F(PostingRun, PartsThatAreNotPositiveAreNotPosted) {
  // Interest above the installment: the capital part is negative.
  store.balances["P-001"] = 5000.0;
  PGDTA();
  ASSERT_EQ(store.entries.size(), 1U);
  EXPECT_EQ(store.entries[0].CODIGO.view(), "INT");
  EXPECT_EQ(store.entries[0].VALOR, 125.0);
  EXPECT_EQ(store.rewrites.size(), 1U);  // rewritten all the same
}

// The balance must be positive and finite. The run stops right after asking for it, so the start
// line is the only one traced, although the installment itself is good.
TEST_F(PostingRun, NothingOwedPostsNothingAndLeavesTheLoan) {
  for (const double balance : {0.0, -1000.0, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(balance);
    store.rru_lines.clear();
    store.balances["P-001"] = balance;
    PGDTA();
    EXPECT_TRUE(store.entries.empty());
    EXPECT_TRUE(store.rewrites.empty());
    EXPECT_EQ(trace(), Lines{" INICIA PGDTaP-001 EMPLEADO E01  msp:f_inicio 10.01.2024"});
  }
}

// Without the cut the loan would be paid below zero. The two postings then add up to 41, less than
// the installment of 60.
TEST_F(PostingRun, CapitalIsCutToWhatIsOwed) {
  // 60 stored on a balance of 40 at 2.5: interest 1, capital 40 rather than 59.
  msp.CUOTA = 60.0;
  store.balances["P-001"] = 40.0;
  PGDTA();
  ASSERT_EQ(store.entries.size(), 2U);
  EXPECT_EQ(store.entries[0].VALOR, 1.0);
  EXPECT_EQ(store.entries[1].VALOR, 40.0);
  EXPECT_EQ(trace().at(2), " Cuota$ 60 CuotaInt$ 1 Cuotak$ 40 Vlr$ 40 CMP:Cpto_k CAP");
  ASSERT_EQ(store.rewrites.size(), 1U);
  EXPECT_EQ(store.rewrites[0].CUOTA, 60.0);  // the installment itself is kept
}

// Only a finite stored installment is taken over; an infinite one is treated as if none were
// stored.
TEST_F(PostingRun, InfiniteStoredInstallmentIsComputedAnew) {
  msp.CUOTA = HUGE_VAL;
  cmp.TASA = 2.0;
  msp.Plazo = 360;
  PGDTA();
  ASSERT_EQ(store.rewrites.size(), 1U);
  EXPECT_NEAR(store.rewrites[0].CUOTA, 94.559597, 5e-7);
}

// The two parts are not merged under a common code: the store gets two entries, interest still
// first.
TEST_F(PostingRun, EqualCodesArePostedTwice) {
  cmp.Cpto_i = "CAP";
  PGDTA();
  ASSERT_EQ(store.entries.size(), 2U);
  EXPECT_EQ(store.entries[0].VALOR, 25.0);
  EXPECT_EQ(store.entries[1].VALOR, 75.0);
}

// The first call leaves an installment of 100 in its working data. Were that data kept, the second
// call would post with it.
TEST_F(PostingRun, EachCallStartsAfresh) {
  PGDTA();
  msp.CUOTA = 0.0;  // the second call computes and, without a rate, ends
  store.entries.clear();
  store.rewrites.clear();
  PGDTA();
  EXPECT_TRUE(store.entries.empty());
  EXPECT_TRUE(store.rewrites.empty());
}

// Tracing is on but its lines are refused, and so is the rewrite. Both postings and all three
// store calls still take place, so a failed trace line must not end a run.
TEST_F(PostingRun, FailedAddsAndRewritesChangeNothingElse) {
  store.fail_adds = true;
  store.fail_rewrites = true;
  PGDTA();
  EXPECT_TRUE(store.rru_lines.empty());
  EXPECT_TRUE(store.rewrites.empty());
  EXPECT_EQ(store.entries.size(), 2U);
  EXPECT_EQ(store.calls.size(), 3U);
}

// The due date is 15.01 + 30 days = 14.02, after the period's end on 31.01, so the run ends before
// any posting.
TEST_F(PostingRun, NotDueEndsAfterTheStartLine) {
  tnm.DIAS_PERIODO = 15.0;
  store.settings["Msp:CtlPag"] = "S";
  msp.F_ULT_DSCTO = day(2024, 1, 15);
  cpr.F_Fin = day(2024, 1, 31);
  PGDTA();
  EXPECT_TRUE(store.entries.empty());
  EXPECT_TRUE(store.rewrites.empty());
  ASSERT_EQ(trace().size(), 2U);  // T1 and the control's line
  EXPECT_EQ(trace()[0], " INICIA PGDTaP-001 EMPLEADO E01  msp:f_inicio 10.01.2024");
}

// "S   X" loses its fifth character and then counts as "S", so the control runs, finds the loan
// not due and nothing is posted. "S  X" fits into four characters, keeps its X and leaves the
// control off.
TEST_F(PostingRun, ControlSettingIsCutToFourCharacters) {
  tnm.DIAS_PERIODO = 15.0;
  msp.F_ULT_DSCTO = day(2024, 1, 15);
  cpr.F_Fin = day(2024, 1, 31);
  const struct {
    const char* value;
    bool posted;
  } cases[] = {{"S   X", false} /* "S   " switches the control on */, {"S  X", true}, {"SI", true}};
  for (const auto& c : cases) {
    store.entries.clear();
    store.settings["Msp:CtlPag"] = c.value;
    PGDTA();
    EXPECT_EQ(!store.entries.empty(), c.posted) << '"' << c.value << '"';
  }
}

// An empty item adds nothing, not even a blank; the blanks in the expected line belong to the
// literals around it.
TEST_F(PostingRun, EmptyTextItemsLetTheLiteralsMeet) {
  msp.N_PRESTAMO = "";
  msp.EMPLEADO = "";
  store.balances[""] = 1000.0;
  PGDTA();
  ASSERT_FALSE(trace().empty());
  EXPECT_EQ(trace()[0], " INICIA PGDTa EMPLEADO   msp:f_inicio 10.01.2024");
}

// Length is counted over the joined items: "A" and 1499 of the 1600 x fill the line, so the rest
// and "B" are dropped. With DEBUG at 0 no record is added at all, hence two lines from three
// calls.
TEST_F(PostingRun, TraceLinesAreFilledOrCutToFifteenHundredCharacters) {
  Call call;
  call.p.loc.DEBUG = 1;
  const std::string long_text(1600, 'x');
  call.p.trace({"A", long_text, "B"});
  call.p.trace({"short"});
  call.p.loc.DEBUG = 0;
  call.p.trace({"not written"});
  ASSERT_EQ(store.rru_lines.size(), 2U);
  EXPECT_EQ(store.rru_lines[0], "A" + std::string(1499, 'x'));
  EXPECT_EQ(store.rru_lines[1], "short" + std::string(1495, ' '));
}

}  // namespace
}  // namespace pgdta::testing
