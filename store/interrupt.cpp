#include <atomic>
#include <csignal>

#include "store/database.hpp"
#include "store/postgres/pg.hpp"

namespace store {
namespace {

// Set by a signal handler or by the server's signal thread, read by the
// threads running writes: lock-free, so a handler may set it too.
std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void interrupt(int signal) noexcept {
  int none = 0;
  noted.compare_exchange_strong(none, signal);
  postgres::cancel_statements();
}

int interrupted() noexcept { return noted.load(); }

void stop_if_interrupted() {
  if (noted.load() != 0) throw Error(Error::Kind::interrupted, "the program was told to end");
}

}  // namespace store
