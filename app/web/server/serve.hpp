#pragma once
// Serving until told to end: SIGTERM or SIGINT stops taking requests, lets
// those under way finish (a write completes or rolls back as it would), and
// returns; a second signal cuts the writes under way short, rolled back.
#include <functional>
#include <string>

#include "web/server/site.hpp"

namespace app::web {

// Binds, tells `started` the address ("http://127.0.0.1:8080/"), serves
// until a signal; the signal's number.
int serve_until_signal(const ServeSettings& settings, const std::function<void(const std::string&)>& started);

}  // namespace app::web
