#pragma once
// A period's deductions totalled by concept code, as `pgdta postings` shows
// them, with a choice of the periods that have a run.
#include "store/database.hpp"
#include "web/pages/page_content.hpp"

namespace app::web {

// Parameters: period (CPR.ID; without it, the choice of periods alone).
PageContent postings_page(store::Database& db, const PageParameters& parameters);

}  // namespace app::web
