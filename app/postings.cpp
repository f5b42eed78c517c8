/*
 * Turns what each call posted into rows of TAB_N and adds up their booked amounts by role. One
 * writer serves a run: it keeps the SEQ counter, so successive calls number on, and finish() has
 * to follow the last of them. The sums are kept in whole minor units, so the parts returned match
 * the rows written.
 */
#include "postings.hpp"

#include "host/text.hpp"
#include "store/money.hpp"

namespace app {

using store::book;
using store::minor_units;
using store::from_minor_units;

PostingWriter::PostingWriter(store::Database& db, std::int64_t run, int decimals, std::int64_t seq_before)
    : rows_(db.writer("TAB_N",
                      {"RUN_ID", "SEQ", "N_PRESTAMO", "CODIGO", "VALOR", "AUX_CODIGO", "AUX_VALOR", "BOOKED", "ROLE"})),
      run_(run),
      decimals_(decimals),
      seq_(seq_before) {}

BookedParts PostingWriter::write(const std::string& loan, const store::CallRecord& call, const host::CMP& cmp,
                                 double rate) {
  // The module posts the interest part first, then the capital part, each
  // under its code cut to four characters, and leaves out a part that is not
  // positive.
  const std::string_view interest_code = host::rtrim(cmp.Cpto_i.view().substr(0, 4));
  const std::string_view capital_code = host::rtrim(cmp.Cpto_k.view().substr(0, 4));
  // Rate 2 on a balance of 500 gives 10, so a lone entry is interest; at rate 0 it is capital.
  const bool lone_is_interest = rate / 100 * call.balance > 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  for (std::size_t i = 0; i < call.entries.size(); ++i) {
    const auto& e = call.entries[i];
    bool is_interest = false;
    if (call.entries.size() == 2) {
      // With two entries the position alone decides, so equal codes do no harm here.
      is_interest = i == 0;
    } else if (interest_code != capital_code) {
      is_interest = host::rtrim(e.code) == interest_code;
    } else {
      is_interest = lone_is_interest;
    }
    // The row keeps both the value as posted and this booked one; only the booked one is summed.
    const double booked = book(e.value, decimals_);
    (is_interest ? interest : capital) += minor_units(booked, decimals_);
    rows_->integer(run_)
        .integer(++seq_)
        .text(loan)
        .text(e.code)
        .real(e.value)
        .text(e.aux_code)
        .real(e.aux_value)
        .real(booked)
        .text(is_interest ? "I" : "K")
        .end_row();
  }
  return {from_minor_units(interest, decimals_), from_minor_units(capital, decimals_)};
}

}  // namespace app
