/*
 * Turns a user name and password into a session, from an HTML form or from JSON, and ends it
 * again. Both POST handlers pass the credentials to log_in, which asks the throttle, looks up the
 * user, checks the password and starts the session. Its LoginResult then becomes a session cookie
 * or a refusal. Login is registered directly on the httplib server because no session exists yet,
 * while logout and /api/session go through the router's gate. The handlers hold the Site by
 * reference, so it must outlive the server.
 */
#include "web/server/login_routes.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <openssl/crypto.h>

#include "base/read_transaction.hpp"
#include "web/auth/password.hpp"
#include "web/auth/users.hpp"
#include "web/html/frame.hpp"
#include "web/server/refusal.hpp"

namespace app::web {
namespace {

// Before a login there is no session to carry a CSRF token: the login form
// carries one that must match a cookie of its own.
constexpr const char* kLoginCookie = "pgdta_login";

struct LoginAttempt {
  std::string user;
  std::string password;
};

// Holds a session exactly when the login succeeded; otherwise status and message are ready to be
// sent as the refusal.
struct LoginResult {
  std::optional<Session> session;
  int status = 200;
  std::string message;
};

LoginResult log_in(Site& site, const LoginAttempt& attempt, const std::string& address) {
  // Asked before the database is opened or a password hashed, so an attempt made during the wait
  // costs neither.
  if (const auto wait = site.throttle().wait(attempt.user, address); wait.count() > 0) {
    return {std::nullopt, 429,
            fmt::format("too many failed logins for this user or from this address: try again in {} s",
                        wait.count())};
  }
  std::optional<User> user;
  {
    // The inner block ends the read transaction and closes the connection before the password is
    // checked.
    const auto db = site.open();
    ReadTransaction read(*db);
    user = find_user(*db, attempt.user);
  }
  // A name that is no user costs the same hashing as a wrong password.
  static const std::string kNobody = hash_password("no user has this password");
  // The password check stands left of && so that it also runs for an unknown name; swapped, such a
  // name would be answered without hashing. has_value() then refuses an unknown name even when the
  // password typed is the one behind kNobody, and guards the use of user below.
  const bool matches = password_matches(user ? user->hash : kNobody, attempt.password) && user.has_value();
  if (!matches) {
    site.throttle().failed(attempt.user, address);
    // One message for both cases, so the answer does not tell whether the name exists.
    return {std::nullopt, 401, "the user name or the password is wrong"};
  }
  site.throttle().succeeded(attempt.user, address);
  return {site.sessions().start(user->name, user->role), 200, ""};
}

std::string login_form(const std::string& token, const std::string& message) {
  return fmt::format(
      R"({}<form method="post" action="/login" class="login">{})"
      R"(<label>User <input name="user" autocomplete="username" required autofocus></label>)"
      R"(<label>Password <input name="password" type="password" autocomplete="current-password" required></label>)"
      R"(<button type="submit">Log in</button></form>)",
      message.empty() ? "" : refusal_box(message), csrf_field(token));
}

// Each call makes a new token and puts it in both the cookie and the form, so a login form still
// open from an earlier call no longer matches and gets a 403 with a fresh form.
void login_page(Site& site, httplib::Response& response, const std::string& message, int status) {
  const std::string token = random_hex(16);
  response.status = status;
  response.set_header("Set-Cookie", fmt::format("{}={}; Path=/login; HttpOnly; SameSite=Strict{}", kLoginCookie,
                                                token, site.settings().secure_cookies ? "; Secure" : ""));
  response.set_content(framed(std::nullopt, "Log in", login_form(token, message)), "text/html; charset=utf-8");
}

bool same_token(const std::string& a, const std::string& b) {
  // An empty token matches nothing, so a form without the field is refused whatever the cookie
  // holds. The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both; its
  // time does not depend on where they differ.
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void add_login_routes(Router& router) {
  Site& site = router.site();
  httplib::Server& server = router.server();

  server.Get("/style.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(style_sheet()), "text/css");
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/periods", 303); });

  server.Get("/login", [&site](const httplib::Request&, httplib::Response& response) {
    login_page(site, response, "", 200);
  });
  server.Post("/login", [&site](const httplib::Request& request, httplib::Response& response) {
    try {
      const std::string form_token = request.has_param("csrf") ? request.get_param_value("csrf") : "";
      if (!same_token(form_token, cookie(request, kLoginCookie))) {
        login_page(site, response, "the login form carries no valid CSRF token: log in again from this page", 403);
        return;
      }
      // A field missing from the form arrives as an empty string and goes through log_in like any
      // other attempt.
      const LoginAttempt attempt{request.get_param_value("user"), request.get_param_value("password")};
      const LoginResult result = log_in(site, attempt, request.remote_addr);
      if (!result.session) {
        login_page(site, response, result.message, result.status);
        return;
      }
      response.set_header("Set-Cookie", session_cookie(site, result.session->id));
      // 303 makes the browser fetch the next page with GET, so reloading it does not send the
      // password again.
      response.set_redirect("/periods", 303);
    } catch (...) {
      const Refusal r = refusal_of_current_exception();
      login_page(site, response, r.message, r.http);
    }
  });
  // Being a POST behind the gate, this needs a live session and its CSRF token.
  router.page(Router::Method::post, "/logout", Right::read, [](Exchange& ex) {
    ex.site.sessions().end(ex.session.id);
    ex.response.set_header("Set-Cookie", session_cookie(ex.site, ""));
    ex.response.set_redirect("/login", 303);
  });

  // The API's login takes JSON only: a form of another site cannot send it.
  server.Post("/api/login", [&site](const httplib::Request& request, httplib::Response& response) {
    const auto refuse = [&response](int status, const std::string& message) {
      response.status = status;
      response.set_content(nlohmann::json{{"error", message}, {"exit", "usage"}}.dump(), "application/json");
    };
    try {
      // A prefix test, so "application/json; charset=utf-8" passes too.
      if (request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
        refuse(415, "POST /api/login takes a JSON body: {\"user\": ..., \"password\": ...}");
        return;
      }
      // With exceptions off, malformed JSON gives a discarded value, which is no object and so
      // gets the 400 below.
      const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
      // contains() must come before each body[...]: on a const object, operator[] with a missing
      // key is undefined behaviour.
      if (!body.is_object() || !body.contains("user") || !body["user"].is_string() || !body.contains("password") ||
          !body["password"].is_string()) {
        refuse(400, "the body names no user and password: {\"user\": ..., \"password\": ...}");
        return;
      }
      const LoginResult result =
          log_in(site, {body["user"].get<std::string>(), body["password"].get<std::string>()}, request.remote_addr);
      if (!result.session) {
        refuse(result.status, result.message);
        return;
      }
      response.set_header("Set-Cookie", session_cookie(site, result.session->id));
      // The client needs csrf for its later POSTs, as the header X-CSRF-Token.
      response.set_content(nlohmann::json{{"user", result.session->user},
                                          {"role", name_of(result.session->role)},
                                          {"csrf", result.session->csrf}}
                               .dump(),
                           "application/json");
    } catch (...) {
      const Refusal r = refusal_of_current_exception();
      refuse(r.http, r.message);
    }
  });
  // Lets a client that holds just the cookie fetch its CSRF token again; the role is the one the
  // gate has just read from the database.
  router.api(Router::Method::get, "/api/session", Right::read, [](Exchange& ex) {
    ex.json(nlohmann::json{{"user", ex.session.user}, {"role", name_of(ex.session.role)}, {"csrf", ex.session.csrf}}
                .dump());
  });
  router.api(Router::Method::post, "/api/logout", Right::read, [](Exchange& ex) {
    ex.site.sessions().end(ex.session.id);
    ex.response.set_header("Set-Cookie", session_cookie(ex.site, ""));
    ex.json(R"({"logged_out": true})");
  });
}

}  // namespace app::web
