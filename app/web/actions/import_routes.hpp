#pragma once
// Importing an input table from an uploaded CSV file, as `pgdta import`
// does: every problem told, nothing written unless all pass.
#include "web/server/router.hpp"

namespace app::web {

void add_import_routes(Router& router);

}  // namespace app::web
