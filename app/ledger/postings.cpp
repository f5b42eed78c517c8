/*
 * Turns the entries a call posted into TAB_N rows with a role and a booked amount.
 * PostingWriter::due works out which entry is interest and which capital and what each is worth in
 * whole minor units; write then stores the amounts actually deducted, which may be less. The short
 * form of write joins the two steps when nothing is cut. One writer serves one run, carrying its
 * sequence number and a reusable query from loan to loan, and finish must be called at the end to
 * write the rows still held back.
 */
#include "ledger/postings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "host/text.hpp"
#include "ledger/arrears.hpp"
#include "store/common_sql.hpp"
#include "store/money.hpp"

namespace app {

using store::Money;

std::int64_t installments_in_term(const host::MSP& loan) {
  const std::int64_t days = std::int64_t{loan.Plazo} - loan.PLAZO_DEDUC;
  const std::int64_t interval = loan.Amortizacion;
  // Also keeps the division below from meeting an interval of zero.
  if (days <= 0 || interval <= 0) return 1;
  // Integer division rounded up: 100 days at an interval of 30 give 129 / 30 = 4, the last one
  // being short.
  return (days + interval - 1) / interval;
}

std::int64_t rounding_residue_limit(std::int64_t installments, double rate) {
  const auto n = static_cast<double>(installments);
  const double i = rate / 100;
  // A rate that is zero, negative, NaN or infinite falls back to one unit per installment, where
  // the sum would divide by zero or mean nothing.
  if (!(i > 0) || !std::isfinite(i)) return installments;
  // sum of (1 + i)^j for j < n, without the cancellation of (1 + i)^n - 1.
  const double sum = std::expm1(n * std::log1p(i)) / i;
  constexpr double kCap = 1e15;  // beyond any balance in units
  // Tested before the cast, because converting an infinite or too large double to an integer is
  // undefined; the negation catches NaN as well.
  if (!(sum < kCap)) return static_cast<std::int64_t>(kCap);
  // Twelve installments at 2 percent sum to 13.41, so the limit is 13 units. The max keeps
  // floating-point error from taking it below one unit per installment.
  return std::max(installments, static_cast<std::int64_t>(std::floor(sum)));
}

PostingWriter::PostingWriter(store::Database& db, std::int64_t run, int decimals, std::int64_t seq_before)
    : rows_(db.writer("TAB_N",
                      {"RUN_ID", "SEQ", "N_PRESTAMO", "CODIGO", "VALOR", "AUX_CODIGO", "AUX_VALOR", "BOOKED", "ROLE"})),
      booked_before_(db.prepare(store::common_sql::installments_booked())),
      run_(run),
      decimals_(decimals),
      seq_(seq_before) {}

// One prepared statement serves every loan, so it is reset after reading to be ready for the next
// bind. No row counts as 0.
std::int64_t PostingWriter::installments_booked(const std::string& loan) {
  booked_before_.bind(1, loan);
  const std::int64_t n = booked_before_.step() ? booked_before_.integer(0) : 0;
  booked_before_.reset();
  return n;
}

BookedParts PostingWriter::write(const std::string& loan, const store::CallRecord& call, const host::CMP& cmp,
                                 const host::MSP& after) {
  const DueParts parts = due(loan, call, cmp, after);
  // Passes the due amounts as the deducted ones, so no part is below its whole and no entry is
  // dropped.
  write(loan, call, cmp, parts, Money::zero(decimals_), parts.booked);
  return parts.booked;
}

DueParts PostingWriter::due(const std::string& loan, const store::CallRecord& call, const host::CMP& cmp,
                            const host::MSP& after) {
  // The module posts the interest part first, then the capital part, each
  // under its code cut to four characters, and leaves out a part that is not
  // positive.
  const std::string_view interest_code = host::rtrim(cmp.Cpto_i.view().substr(0, 4));
  const std::string_view capital_code = host::rtrim(cmp.Cpto_k.view().substr(0, 4));
  // A call with positive interest would have posted it, so a lone entry under shared codes is
  // interest when rate times balance is above zero: 2 percent of 1000 gives 20, hence interest; at
  // rate 0 it is capital.
  const bool lone_is_interest = after.TASA / 100 * call.balance > 0;
  std::optional<std::size_t> interest_entry;
  std::optional<std::size_t> capital_entry;
  for (std::size_t i = 0; i < call.entries.size(); ++i) {
    const auto& e = call.entries[i];
    bool is_interest = false;
    // With two entries, position decides and the codes aren't read, so equal codes do no harm. Any
    // other number goes by code, or by the rate when the codes are equal.
    if (call.entries.size() == 2) {
      is_interest = i == 0;
    } else if (interest_code != capital_code) {
      is_interest = host::rtrim(e.code) == interest_code;
    } else {
      is_interest = lone_is_interest;
    }
    std::optional<std::size_t>& slot = is_interest ? interest_entry : capital_entry;
    // Each role has one slot, so three entries always end here, as do two that fall to the same
    // role.
    if (slot) {
      throw Failure(Exit::failure, fmt::format("the module posted two {} parts for loan '{}'; nothing of the run "
                                               "was kept",
                                               is_interest ? "interest" : "capital", loan));
    }
    slot = i;
  }

  const int d = decimals_;
  const double interest_value = interest_entry ? call.entries[*interest_entry].value : 0.0;
  const double capital_value = capital_entry ? call.entries[*capital_entry].value : 0.0;
  const Money interest = interest_entry ? Money::book(interest_value, d) : Money::zero(d);
  // The module's capital part is its installment less the interest, unless
  // it was cut to the balance.
  const bool parts_make_installment = capital_entry && capital_value == after.CUOTA - interest_value;
  const Money installment = parts_make_installment
                                ? Money::book(after.CUOTA, d)
                                : interest + (capital_entry ? Money::book(capital_value, d) : Money::zero(d));
  const Money balance = Money::booked(call.balance, d);
  const Money none = Money::zero(d);
  // Raised to zero for a negative balance, since std::clamp needs an upper bound no lower than its
  // lower one.
  const Money most = std::max(balance, none);
  // Capital is what is left of the booked installment, not the posted part rounded by itself:
  // 100.00 less 33.33 gives 66.67, or 50.00 if that is the whole balance.
  Money capital = std::clamp(installment - interest, none, most);
  if (capital_entry) {
    const std::int64_t left = (balance - capital).minor_units();
    const std::int64_t term = installments_in_term(after);
    // The count is a query: only near the end is it wanted.
    if (left > 0 && left <= rounding_residue_limit(term, after.TASA) && installments_booked(loan) + 1 >= term) {
      // For a term of 12 at 2 percent the limit is 13 units: with 11 installments booked, a
      // remainder of 0.09 at two decimals is 9 units and is taken now. With 10 booked it stays.
      capital = balance;
    }
  }

  return {{interest, capital}, interest_entry, capital_entry};
}

void PostingWriter::write(const std::string& loan, const store::CallRecord& call, const host::CMP& cmp,
                          const DueParts& due, const Money& arrears, const BookedParts& deducted) {
  if (arrears > Money::zero(decimals_)) {
    // Under the interest code, as the module posts it.
    const std::string_view code = host::rtrim(cmp.Cpto_i.view().substr(0, 4));
    // No entry of the call stands behind this row, so VALOR and BOOKED both hold the arrears. It
    // takes its number before the call's entries do.
    rows_->integer(run_)
        .integer(++seq_)
        .text(loan)
        .text(code)
        .real(arrears.real())
        .text("")
        .real(0.0)
        .real(arrears.real())
        .text(kArrearsRole)
        .end_row();
  }
  for (std::size_t i = 0; i < call.entries.size(); ++i) {
    const auto& e = call.entries[i];
    // An empty optional equals no index, so without an interest entry every row is capital.
    const bool is_interest = due.interest_entry == i;
    const Money& part = is_interest ? deducted.interest : deducted.capital;
    const Money& whole = is_interest ? due.booked.interest : due.booked.capital;
    // Both tests are needed: a part cut to nothing is dropped, but one that was due at zero from
    // the start is still written.
    if (part < whole && part == Money::zero(decimals_)) continue;
    // VALOR keeps the amount as posted, and BOOKED holds what was deducted, so a cut shows as the
    // difference between them.
    rows_->integer(run_)
        .integer(++seq_)
        .text(loan)
        .text(e.code)
        .real(e.value)
        .text(e.aux_code)
        .real(e.aux_value)
        .real(part.real())
        .text(is_interest ? "I" : "K")
        .end_row();
  }
}

}  // namespace app
