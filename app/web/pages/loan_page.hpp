#pragma once
// A loan's page: where it stands, its statement, its events, its schedule as
// a table and a chart, and what pays it off on a day.
#include "run/module.hpp"
#include "store/database.hpp"
#include "web/pages/page_content.hpp"

namespace app::web {

// Parameters: loan (MSP.N_PRESTAMO, required), periods (at most this many
// projected; all until it is paid off when not given), payoff (a date: the
// payoff quote for it). Projects through `module` as `pgdta schedule` does.
PageContent loan_page(store::Database& db, const Module& module, const PageParameters& parameters);

}  // namespace app::web
