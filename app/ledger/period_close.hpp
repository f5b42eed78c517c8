#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger/period_order.hpp"
#include "store/database.hpp"

namespace app {

struct CloseReport {
  std::int64_t run = 0;
  std::string last_day;    // the period's F_Fin
  std::int64_t loans = 0;  // loans whose last deduction moved to it
  // Earlier periods of its payroll type that can never be settled now.
  std::vector<std::string> passed_over;
};

// Why `close_period` would refuse the period, if it would: it has no run, is
// skipped, its latest run is closed or of type "C", the order rules refuse
// it, or a loan of the run has a balance other than the one the run was
// settled on (the run must be settled again).
std::optional<Refusal> close_refusal(store::Database& db, const std::string& period);

// Closes the period's latest run (its latest ordinary run, when it has one)
// in the write transaction the caller holds: its capital postings count in
// the balances from now on, and each loan with an entry in it gets
// F_ULT_DSCTO = F_Fin (its date before is kept in RESULT.PREV_F_ULT_DSCTO,
// for reopen). Refused as bad input, nothing written, for the reasons of
// close_refusal. run/close.hpp closes a period with the check for damage
// before it.
CloseReport close_latest_run(store::Database& db, const std::string& period);

// The note for the periods a close or skip of `period` left for good.
std::string passed_over_note(const std::string& period, const std::vector<std::string>& passed_over);

}  // namespace app
