#pragma once
// Logging in and out, the page and the API, and what is served without a
// login: the style sheet, and / sending on to the periods.
#include "web/server/router.hpp"

namespace app::web {

void add_login_routes(Router& router);

}  // namespace app::web
