#include "web/server/serve.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "store/database.hpp"
#include "web/server/server.hpp"

namespace app::web {
namespace {

int wake[2] = {-1, -1};
std::atomic<int> signals_seen{0};

extern "C" void on_signal(int signal) {
  // A second signal: what runs is cut short and rolled back.
  if (signals_seen.fetch_add(1) > 0) store::interrupt(signal);
  const unsigned char n = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(wake[1], &n, 1);
}

void take_signals() {
  if (wake[0] < 0) {
    if (::pipe(wake) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    ::fcntl(wake[1], F_SETFL, O_NONBLOCK);
  }
  struct sigaction note {};
  note.sa_handler = on_signal;
  note.sa_flags = SA_RESTART;
  sigemptyset(&note.sa_mask);
  sigaction(SIGINT, &note, nullptr);
  sigaction(SIGTERM, &note, nullptr);
}

}  // namespace

int serve_until_signal(const ServeSettings& settings, const std::function<void(const std::string&)>& started) {
  WebServer server(settings);
  const int port = server.bind();
  take_signals();
  std::atomic<int> signal{0};
  std::thread watcher([&server, &signal] {
    unsigned char n = 0;
    while (::read(wake[0], &n, 1) < 0 && errno == EINTR) {
    }
    signal = n;
    server.stop();
  });
  started(fmt::format("http://{}:{}/", settings.host.find(':') != std::string::npos ? "[" + settings.host + "]"
                                                                                     : settings.host,
                      port));
  server.run();
  // run() returned without a signal (the socket failed): the watcher is
  // woken to end.
  if (signal == 0) {
    const unsigned char none = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake[1], &none, 1);
  }
  watcher.join();
  return signal;
}

}  // namespace app::web
