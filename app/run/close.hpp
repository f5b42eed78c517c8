#pragma once
// Closing a period as a command does: one write transaction in which the
// database file is checked for damage before the ledger closes the run.
#include <string>

#include "ledger/period_close.hpp"
#include "store/database.hpp"

namespace app {

// Closes the period's latest run (ledger/period_close.hpp). With
// `integrity_check`, a damaged file is refused with the damaged status before
// anything is written.
CloseReport close_period(store::Database& db, const std::string& period, bool integrity_check = true);

}  // namespace app
