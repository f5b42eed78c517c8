#pragma once
// A run's page: its report as settle printed it, a page of its loans at a
// time, and the trace lines of one of them.
#include "store/database.hpp"
#include "web/pages/page_content.hpp"

namespace app::web {

inline constexpr int kRunLoansPerPage = 100;
inline constexpr int kMostRunLoansPerPage = 1000;

// Parameters: run (RUN.ID, required), loan (whose trace lines to show),
// page (from 1), per (loans a page).
PageContent run_page(store::Database& db, const PageParameters& parameters);

}  // namespace app::web
