/*
 * Builds the HTTP server over one Site, registers the routes and runs the listening loop. The
 * order is construct, bind(), then run(), while stop() may come from another thread. running_ and
 * stopping_ settle the race between those two.
 */
#include "web/server/server.hpp"

#include <httplib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "base/exit_status.hpp"
#include "web/actions/import_routes.hpp"
#include "web/actions/period_routes.hpp"
#include "web/actions/user_routes.hpp"
#include "web/server/login_routes.hpp"
#include "web/server/read_routes.hpp"
#include "web/server/router.hpp"

namespace app::web {

// The settings move into the Site and are read back from there. site_ is declared before server_,
// so it is destroyed after the server whose handlers refer to it.
WebServer::WebServer(ServeSettings settings)
    : site_(std::make_unique<Site>(std::move(settings))), server_(std::make_unique<httplib::Server>()) {
  httplib::Server& s = *server_;
  s.set_payload_max_length(site_->settings().max_body);
  s.set_read_timeout(30, 0);
  s.set_write_timeout(30, 0);
  s.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                         {"X-Frame-Options", "DENY"},
                         {"Referrer-Policy", "same-origin"},
                         {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"},
                         {"Cache-Control", "no-store"}});
  s.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    // A refusal that a handler has already written keeps its body; the texts below are for answers
    // the library left empty.
    if (!response.body.empty()) return;
    std::string message;
    if (response.status == 404) message = fmt::format("there is no page {}", request.path);
    if (response.status == 413) message = "the request is too large";
    if (message.empty()) message = fmt::format("the request failed (HTTP {})", response.status);
    if (request.path.rfind("/api/", 0) == 0) {
      response.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
    } else {
      response.set_content(message + "\n", "text/plain; charset=utf-8");
    }
  });
  Router router(s, *site_);
  add_login_routes(router);
  add_period_routes(router);
  add_import_routes(router);
  add_user_routes(router);
  add_read_routes(router);
}

// Defined here because the header just declares httplib::Server, and unique_ptr needs the full
// type to delete it.
WebServer::~WebServer() = default;

int WebServer::bind() {
  const ServeSettings& settings = site_->settings();
  int port = settings.port;
  if (port == 0) {
    port = server_->bind_to_any_port(settings.host);
  } else if (!server_->bind_to_port(settings.host, port)) {
    port = -1;
  }
  if (port < 0) {
    throw Failure(Exit::usage, fmt::format("cannot listen on {}:{}: the address is taken or not this machine's",
                                           settings.host, settings.port));
  }
  return port;
}

void WebServer::run() {
  // Set before stopping_ is read, while stop() sets stopping_ before it reads running_: whichever
  // comes second sees the other, so a stop just before the loop is not lost.
  running_ = true;
  if (!stopping_) server_->listen_after_bind();
  running_ = false;
}

void WebServer::stop() {
  stopping_ = true;
  // The library's stop finds nothing to stop until its loop has begun. Once
  // stopped, the loop ends when the requests under way have; this returns
  // before, so that a second signal may cut them short.
  while (running_ && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
}

}  // namespace app::web
