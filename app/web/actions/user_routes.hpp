#pragma once
// The users page of an admin: the users with their roles, adding one,
// removing one.
#include "web/server/router.hpp"

namespace app::web {

void add_user_routes(Router& router);

}  // namespace app::web
