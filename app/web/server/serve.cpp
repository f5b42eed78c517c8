#include "web/server/serve.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "store/database.hpp"
#include "web/server/server.hpp"

namespace app::web {
namespace {

// SIGINT and SIGTERM, blocked in every thread of the server and taken by one
// thread that waits for them: no handler runs inside a request.
class EndingSignals {
 public:
  EndingSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &before_);
  }
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;
  // A signal that came once the server had stopped is taken here, not left
  // to end the program when unblocked.
  ~EndingSignals() {
    const timespec now{0, 0};
    while (sigtimedwait(&set_, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  int wait() const {
    int signal = 0;
    return sigwait(&set_, &signal) == 0 ? signal : 0;
  }

 private:
  sigset_t set_{};
  sigset_t before_{};
};

}  // namespace

int serve_until_signal(const ServeSettings& settings, const std::function<void(const std::string&)>& started) {
  // Before any thread of the server starts, so that each inherits the mask.
  const EndingSignals signals;
  WebServer server(settings);
  const int port = server.bind();
  std::atomic<int> first{0};
  std::atomic<bool> served{false};
  std::thread watcher([&] {
    for (;;) {
      const int signal = signals.wait();
      if (served) return;
      if (first == 0) {
        first = signal;
        server.stop();
      } else {
        // Stopped again: the writes under way roll back.
        store::interrupt(signal);
      }
    }
  });
  started(fmt::format("http://{}:{}/", settings.host.find(':') != std::string::npos ? "[" + settings.host + "]"
                                                                                     : settings.host,
                      port));
  server.run();
  served = true;
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  return first;
}

}  // namespace app::web
