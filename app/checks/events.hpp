#pragma once
// The events of the loans (EVT): the holds that settle passes over and the
// write-offs the balance takes off.
#include <vector>

#include "base/loan_selection.hpp"
#include "base/problem.hpp"
#include "store/database.hpp"

namespace app {

// Notes a problem for each event of the loans selected (every event, one of
// a loan no longer in MSP too, when the selection is every loan) that is not
// what the ledger records: a loan in MSP, a kind it knows, a date; for a
// hold, a period in CPR; for a write-off, a prepayment or a top-up, an amount within bounds, not
// negative and booked to `decimals`; for a rate change, a period in CPR and
// a rate within bounds above 0.
void check_events(store::Database& db, const Selection& selection, int decimals, std::vector<Problem>& problems);

}  // namespace app
