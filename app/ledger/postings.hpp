#pragma once
// What a call posted, as the ledger keeps it: each entry of TAB_N with its
// role (the installment's interest or capital part) and its booked amount.
//
// The deduction is one amount. Booked interest is the interest part booked;
// the booked installment is the installment booked (MSP.CUOTA after the call
// when the parts add up to it; else, the capital cut to the balance or a part
// left out, the parts as posted, each booked); booked capital is the booked
// installment less the booked interest, never more than the balance. So
// interest + capital is the deduction, the same every period but the last.
//
// The residue goes on the last installment of the term. The term has
// n = ceil((Plazo - PLAZO_DEDUC) / Amortizacion) installments (at least 1).
// When the installment booked now is number n or later (the loan's closed
// runs that booked capital, plus this one) and it would leave a balance of
// no more than rounding can leave, it takes that balance too and the loan
// ends at 0. Rounding leaves at most one unit of the last decimal per
// installment of the term (half from the installment, half from its
// interest), each grown by the interest of the periods after it:
// sum over j < n of (1 + rate)^j units. A larger remainder (a stored
// installment below the annuity) is deducted in the periods after the term.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/records.hpp"
#include "store/database.hpp"
#include "store/money.hpp"
#include "store/run_store.hpp"

namespace app {

struct BookedParts {
  store::Money interest;
  store::Money capital;
};

// The parts of a call's installment, booked as above, and which of the
// call's entries is each.
struct DueParts {
  BookedParts booked;
  std::optional<std::size_t> interest_entry;
  std::optional<std::size_t> capital_entry;
};

// The installments of the loan's term still to deduct when the ledger began
// for it.
std::int64_t installments_in_term(const host::MSP& loan);

// The most, in units of the last decimal, that booking `installments`
// installments at `rate` percent per period can leave unpaid.
std::int64_t rounding_residue_limit(std::int64_t installments, double rate);

class PostingWriter {
 public:
  // The entries are numbered on from `seq_before`, the run's last SEQ.
  PostingWriter(store::Database& db, std::int64_t run, int decimals, std::int64_t seq_before = 0);

  // Writes the call's entries, numbered across the run in the order they were
  // appended, booked as above. `after` is the loan as the call left it (its
  // CUOTA and TASA); with the balance the call was handed, its rate tells
  // which part a lone entry is when the interest and capital codes are equal.
  BookedParts write(const std::string& loan, const store::CallRecord& call, const host::CMP& cmp,
                    const host::MSP& after);
  // The same in two steps, for a deduction that a limit may cut: the parts
  // due, then the entries with `deducted` of them booked, after an entry of
  // role A under the interest code for the arrears recovered (when any). An
  // entry whose part the cut leaves at nothing is not written.
  DueParts due(const std::string& loan, const store::CallRecord& call, const host::CMP& cmp, const host::MSP& after);
  void write(const std::string& loan, const store::CallRecord& call, const host::CMP& cmp, const DueParts& due,
             const store::Money& arrears, const BookedParts& deducted);
  // Writes what is held back.
  void finish() { rows_->finish(); }

 private:
  // Installments the loan booked in closed runs: the ledger's own count.
  std::int64_t installments_booked(const std::string& loan);

  std::unique_ptr<store::RowWriter> rows_;
  store::Stmt booked_before_;
  std::int64_t run_;
  int decimals_;
  std::int64_t seq_ = 0;
};

}  // namespace app
