/*
 * Wraps each handler in a gate that checks session, role and CSRF token in that order, then runs
 * it and turns what it throws into an answer. The checks fill one Exchange, which the handler
 * receives with the session already set. page() and api() differ in the flag that picks HTML or
 * JSON for refusals.
 */
#include "web/server/router.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/read_transaction.hpp"
#include "base/user_name.hpp"
#include "web/auth/users.hpp"
#include "web/html/frame.hpp"
#include "web/server/refusal.hpp"

namespace app::web {
namespace {

std::string error_json(const Refusal& r) {
  // A kind replaces the name of the exit status: a 403 made with Exit::usage is told as
  // "forbidden", not "usage".
  return nlohmann::json{{"error", r.message}, {"exit", r.kind != nullptr ? r.kind : exit_name(r.exit)}}.dump();
}

void answer(Exchange& ex, const Refusal& r, bool api, const std::optional<Viewer>& viewer) {
  if (api) {
    ex.json(error_json(r), r.http);
    return;
  }
  ex.response.status = r.http;
  ex.response.set_content(framed(viewer, "Refused", refusal_box(r.message)), "text/html; charset=utf-8");
}

}  // namespace

// An empty id makes the cookie expire at once, as logging out needs: "pgdta_session=; Path=/;
// HttpOnly; SameSite=Strict; Max-Age=0".
std::string session_cookie(const Site& site, const std::string& id) {
  return fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict{}{}", kSessionCookie, id,
                     site.settings().secure_cookies ? "; Secure" : "", id.empty() ? "; Max-Age=0" : "");
}

void Router::page(Method method, const std::string& path, Right right, Handler handler) {
  add(method, path, right, std::move(handler), false);
}

void Router::api(Method method, const std::string& path, Right right, Handler handler) {
  add(method, path, right, std::move(handler), true);
}

void Router::add(Method method, const std::string& path, Right right, Handler handler, bool api) {
  // The gate captures this reference, not the router, which may be gone when requests arrive:
  // WebServer makes it as a local of its constructor.
  Site& site = site_;
  auto gate = [&site, right, handler = std::move(handler), api, post = method == Method::post](
                  const httplib::Request& request, httplib::Response& response) {
    Exchange ex{site, request, response, {}};
    // Stays empty until the session is known, so a failure before that is framed without a user.
    std::optional<Viewer> viewer;
    try {
      auto session = site.sessions().find(cookie(request, kSessionCookie));
      if (session) {
        // A user removed or given another role since the login counts as
        // what the database says now.
        const auto db = site.open();
        ReadTransaction read(*db);
        const auto user = find_user(*db, session->user);
        if (!user) {
          site.sessions().end(session->id);
          // From here the request is treated as one that never logged in.
          session.reset();
        } else {
          session->role = user->role;
        }
      }
      if (!session) {
        if (api) {
          ex.json(error_json({401, Exit::usage, "not logged in: log in first (POST /api/login)", "not_logged_in"}), 401);
        } else {
          // A page sends the browser to the login form, where the API answers 401 for a program to
          // read.
          response.set_redirect("/login", 303);
        }
        return;
      }
      ex.session = *session;
      viewer = ex.viewer();
      if (!may(session->role, right)) {
        answer(ex,
               {403, Exit::usage,
                fmt::format("user {} ({}) may not {}: that takes the {} role; nothing was done", session->user,
                            name_of(session->role), what_right_allows(right), name_of(least_role_for(right))),
                "forbidden"},
               api, viewer);
        return;
      }
      if (post) {
        // The header wins: the form's csrf field is read when the header is missing or empty.
        std::string token = request.get_header_value("X-CSRF-Token");
        if (token.empty()) token = ex.param("csrf");
        if (!csrf_matches(*session, token)) {
          answer(ex,
                 {403, Exit::usage,
                  "the request carries no valid CSRF token: reload the page and send the form again (the API takes "
                  "the token of GET /api/session in the header X-CSRF-Token); nothing was done",
                  "forbidden"},
                 api, viewer);
          return;
        }
      }
      // Named so that it lives until the handler has returned; a temporary would end before the
      // call.
      const ActingUser acting(session->user);
      handler(ex);
    } catch (...) {
      answer(ex, refusal_of_current_exception(), api, viewer);
    }
  };
  if (method == Method::get) {
    server_.Get(path, std::move(gate));
  } else {
    server_.Post(path, std::move(gate));
  }
}

}  // namespace app::web
