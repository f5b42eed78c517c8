#pragma once
// What every request of one server shares: its settings, the module, the
// sessions, the login throttle, and the one write that may run at a time.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "run/module.hpp"
#include "store/database.hpp"
#include "web/auth/login_throttle.hpp"
#include "web/auth/sessions.hpp"

namespace app::web {

struct ServeSettings {
  std::string db;  // an SQLite file or a postgresql:// URI
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  // The session cookie is sent only over TLS: the server stands behind a
  // proxy that speaks it.
  bool secure_cookies = false;
  std::optional<std::string> module;
  std::size_t max_body = std::size_t{16} << 20;  // bytes of a request body
  int busy_ms = 2000;                            // waiting for another program's write
};

class Site {
 public:
  // An SQLite file is put in WAL mode, and kept there until the site ends.
  explicit Site(ServeSettings settings);
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;
  ~Site();

  [[nodiscard]] const ServeSettings& settings() const { return settings_; }
  [[nodiscard]] const Module& module() const { return module_; }
  Sessions& sessions() { return sessions_; }
  LoginThrottle& throttle() { return throttle_; }
  // A connection of the request's own: a Database serves one thread.
  [[nodiscard]] std::unique_ptr<store::Database> open() const;
  // The one write of the server: a second one while it runs is refused as
  // busy at once, never run alongside it. Throws Failure busy.
  [[nodiscard]] std::unique_lock<std::mutex> take_write();

 private:
  ServeSettings settings_;
  Module module_;
  Sessions sessions_;
  LoginThrottle throttle_;
  std::mutex write_;
  // Open for as long as the site: the file stays in WAL mode while any
  // connection is open, and goes back to the rollback journal when the last
  // one of a site ends.
  std::unique_ptr<store::Database> keeper_;
};

}  // namespace app::web
