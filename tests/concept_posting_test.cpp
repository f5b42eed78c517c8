/*
 * Runs the posting step alone on a fresh Call and checks both of its results: whether an entry
 * reached the store, and what is left in Vlr. A table of cases covers the order of the refusals,
 * and a second test looks at the fields of the entry itself. The two share nothing but the
 * fixture's store.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/fixture.hpp"

namespace pgdta::testing {
namespace {

class ConceptPosting : public HostTest {};

TEST_F(ConceptPosting, EndPoints) {
  // The run type decides first: "C" with -5.0 leaves -5.0. Otherwise an amount that is not
  // positive and finite becomes 0.0, even with an empty code. A good amount survives a refused
  // code, which has to sort above a blank; a tab does not.
  const struct {
    const char* what;
    const char* run_type;
    const char* code;
    double amount;
    bool posted;
    double amount_after;
  } cases[] = {
      {"posted", " ", "INT1", 25.0, true, 25.0},
      {"smallest amount", " ", "INT1", 0.01, true, 0.01},
      {"run type C", "C", "INT1", 25.0, false, 25.0},
      {"run type c", "c", "INT1", 25.0, false, 25.0},
      {"run type C keeps a negative amount", "C", "INT1", -5.0, false, -5.0},
      {"zero amount", " ", "INT1", 0.0, false, 0.0},
      {"negative amount", " ", "INT1", -5.0, false, 0.0},
      {"not a number", " ", "INT1", std::nan(""), false, 0.0},
      {"infinite amount", " ", "INT1", HUGE_VAL, false, 0.0},
      {"empty code", " ", "", 25.0, false, 25.0},
      {"code of blanks", " ", "   ", 25.0, false, 25.0},
      {"empty code, negative amount", " ", "", -5.0, false, 0.0},
      {"code below the blank", " ", "\t", 25.0, false, 25.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store.entries.clear();
    Call call;
    call.p.loc.TIPO = c.run_type;
    call.p.loc.CONCEPTO = c.code;
    call.vars.Vlr = c.amount;
    call.p.concept_posting();
    EXPECT_EQ(store.entries.size(), c.posted ? 1U : 0U);
    EXPECT_EQ(call.vars.Vlr, c.amount_after);
  }
}

// Working data must not leak into the auxiliary fields of the entry.
TEST_F(ConceptPosting, FillsOnlyItsFourFieldsOfTheBuffer) {
  Call call;
  call.p.loc.TIPO = " ";
  call.p.loc.CONCEPTO = "IN ";  // trailing blank kept
  call.vars.Vlr = 25.0;
  call.p.concept_posting();
  ASSERT_EQ(store.entries.size(), 1U);
  EXPECT_EQ(store.entries[0].CODIGO.view(), "IN ");
  EXPECT_EQ(store.entries[0].VALOR, 25.0);
  EXPECT_EQ(store.entries[0].AUX_CODIGO.view(), "");
  EXPECT_EQ(store.entries[0].AUX_VALOR, 0.0);
}

}  // namespace
}  // namespace pgdta::testing
