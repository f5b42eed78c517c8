#include "postings.hpp"

#include "host/text.hpp"
#include "money.hpp"

namespace app {

PostingWriter::PostingWriter(host::sqlite::Db& db, std::int64_t run, int decimals)
    : insert_(db.prepare("INSERT INTO TAB_N (RUN_ID, SEQ, N_PRESTAMO, CODIGO, VALOR, AUX_CODIGO, AUX_VALOR, BOOKED, "
                         "ROLE) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")),
      run_(run),
      decimals_(decimals) {}

BookedParts PostingWriter::write(const std::string& loan, const host::sqlite::CallRecord& call, const host::CMP& cmp,
                                 double rate) {
  // The module posts the interest part first, then the capital part, each
  // under its code cut to four characters, and leaves out a part that is not
  // positive.
  const std::string_view interest_code = host::rtrim(cmp.Cpto_i.view().substr(0, 4));
  const std::string_view capital_code = host::rtrim(cmp.Cpto_k.view().substr(0, 4));
  const bool lone_is_interest = rate / 100 * call.balance > 0;
  std::int64_t interest = 0;
  std::int64_t capital = 0;
  for (std::size_t i = 0; i < call.entries.size(); ++i) {
    const auto& e = call.entries[i];
    bool is_interest = false;
    if (call.entries.size() == 2) {
      is_interest = i == 0;
    } else if (interest_code != capital_code) {
      is_interest = host::rtrim(e.code) == interest_code;
    } else {
      is_interest = lone_is_interest;
    }
    const double booked = book(e.value, decimals_);
    (is_interest ? interest : capital) += minor_units(booked, decimals_);
    insert_.bind(1, run_)
        .bind(2, ++seq_)
        .bind(3, loan)
        .bind(4, e.code)
        .bind(5, e.value)
        .bind(6, e.aux_code)
        .bind(7, e.aux_value)
        .bind(8, booked)
        .bind(9, is_interest ? "I" : "K")
        .run();
    insert_.reset();
  }
  return {from_minor_units(interest, decimals_), from_minor_units(capital, decimals_)};
}

}  // namespace app
