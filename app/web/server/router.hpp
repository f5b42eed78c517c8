#pragma once
// The routes of the server, each behind the same gate: a live session (else
// the login page, or 401 for the API), the role the route needs (else 403),
// and on every POST the session's CSRF token (else 403). Whatever a handler
// throws is answered with the status of its exit status and the message the
// command would tell: a page shows it in the frame, the API as JSON.
#include <httplib.h>

#include <functional>
#include <string>

#include "web/auth/role.hpp"
#include "web/server/exchange.hpp"
#include "web/server/site.hpp"

namespace app::web {

inline constexpr const char* kSessionCookie = "pgdta_session";

class Router {
 public:
  using Handler = std::function<void(Exchange&)>;
  enum class Method { get, post };

  Router(httplib::Server& server, Site& site) : server_(server), site_(site) {}

  // An HTML page.
  void page(Method method, const std::string& path, Right right, Handler handler);
  // A route of the JSON API (under /api/).
  void api(Method method, const std::string& path, Right right, Handler handler);

  httplib::Server& server() { return server_; }
  Site& site() { return site_; }

 private:
  void add(Method method, const std::string& path, Right right, Handler handler, bool api);

  httplib::Server& server_;
  Site& site_;
};

// The session cookie's attributes: HttpOnly, SameSite=Strict, Path=/, and
// Secure when the site says so.
std::string session_cookie(const Site& site, const std::string& id);

}  // namespace app::web
