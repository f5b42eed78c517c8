#pragma once
// The read pages (web/pages/) behind the router's gate: each page at its
// path, its data under /api/, and every report at /download/REPORT.
#include "web/server/router.hpp"

namespace app::web {

void add_read_routes(Router& router);

}  // namespace app::web
