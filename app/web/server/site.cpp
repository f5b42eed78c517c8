/*
 * Opens connections with the site's settings and hands out the lock that keeps its writes apart.
 */
#include "web/server/site.hpp"

#include <utility>

#include "base/exit_status.hpp"

namespace app::web {

// keeper_ is declared last because open() reads settings_; a database server needs no such
// connection.
Site::Site(ServeSettings settings)
    : settings_(std::move(settings)), module_(module_path(settings_.module)),
      keeper_(store::is_server(settings_.db) ? nullptr : open()) {}

Site::~Site() = default;

std::unique_ptr<store::Database> Site::open() const {
  store::OpenOptions options;
  options.busy_ms = settings_.busy_ms;
  options.serving = true;
  return store::open(settings_.db, options);
}

std::unique_lock<std::mutex> Site::take_write() {
  std::unique_lock lock(write_, std::try_to_lock);
  if (!lock.owns_lock()) {
    throw Failure(Exit::busy, "another write is running on this payroll (a settle, close, import ...); try again "
                              "when it has finished");
  }
  // The caller must hold this lock until its write has ended.
  return lock;
}

}  // namespace app::web
