#pragma once
// The program's HTTP server: the routes of the pages and the API over one
// payroll database, on cpp-httplib's threads, one request a thread.
#include <atomic>
#include <memory>

#include "web/server/site.hpp"

namespace httplib {
class Server;
}

namespace app::web {

class WebServer {
 public:
  explicit WebServer(ServeSettings settings);
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;
  ~WebServer();

  // Binds the address; the port bound (the one asked, or a free one for 0).
  // Throws Failure when the address cannot be bound.
  int bind();
  // Serves until stop(); then waits for the requests under way to finish.
  void run();
  // From any thread, before run() or during it: no new connection is
  // taken, and run() returns once the requests under way have finished.
  // Returns at once.
  void stop();
  Site& site() { return *site_; }

 private:
  std::unique_ptr<Site> site_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
};

}  // namespace app::web
