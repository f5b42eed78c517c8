#pragma once
// The periods page with each period's state, runs and next step, and the
// actions on a period: settle (the dry run's report first, the settle on a
// confirming POST), close, reopen, skip, discard; pages and API alike.
#include "web/server/router.hpp"

namespace app::web {

void add_period_routes(Router& router);

}  // namespace app::web
