#pragma once
// A change of the rate of every loan on one parameter record (MSP.CMP_ID)
// from a payroll period on, kept as one event of kind "rate" per loan: the
// period (CPR_ID), its end (F_EVT) and the new rate in percent per
// installment period (AMOUNT).
//
// From that period on the rate is the one the module computes installments
// at for those loans, in place of CMP.TASA. The installments are computed
// anew by a recompute run (settle --type C) of the period, which writes them
// back into MSP.CUOTA and MSP.TASA and posts nothing; the ordinary run of the
// period is refused until that recompute run rewrote every loan changed
// there, so no deduction is made on the old installment.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/loan_selection.hpp"
#include "ledger/events.hpp"
#include "store/database.hpp"

namespace app {

// Records the change of the rate of the loans on parameters `cmp` to `rate`
// from `period` on. Refused (bad input, nothing written) for parameters not
// in CMP or taking their rate from the currency table, a rate out of bounds
// or not above 0, a period that does not exist, is closed or skipped or
// comes before a closed one, a period with a rate change for `cmp` already
// or a hold of one of its loans, no loan on `cmp` of the period's payroll
// type still owing, and a period whose open ordinary run settled one of
// them. With `dry_run` everything is checked and nothing kept.
std::vector<LoanEvent> change_rate(store::Database& db, const std::string& cmp, double rate,
                                   const std::string& period, const std::string& reason, bool dry_run);

// Why a rate change and a hold of `loan` may not both be in `period`, when
// one of them is there already.
std::optional<std::string> rate_change_refused_by_hold(store::Database& db, const std::string& loan,
                                                       const std::string& period);

// The rate each loan changed has in force in a period ending on `end` (ISO):
// that of its latest rate change from a period ending by then. Keys without
// their trailing blanks. Inside the caller's transaction.
std::map<std::string, double, std::less<>> rates_in_force(store::Database& db, const std::string& end);

// Whether a loan has a rate change from `period` on.
bool has_rate_change_in(store::Database& db, const std::string& period);

// Refuses (bad input) an ordinary run of `period` while a loan selected has
// a rate change there that no recompute run of the period has written back.
void refuse_unrecomputed_rate_change(store::Database& db, const std::string& period, const Selection& selection);

// Refuses (bad input) to remove rate change `e` while a recompute run of its
// period wrote its rate back into the loan: discarding that run comes first.
void refuse_remove_under_recompute(store::Database& db, const LoanEvent& e);

}  // namespace app
