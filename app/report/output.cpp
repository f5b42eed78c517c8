/*
 * Sends reports to standard output and turns a lost write into a Failure. A flag links the two
 * halves: the start-up pass sets it on finding descriptor 1 closed, and print() refuses on it,
 * since a write to the /dev/null put there would succeed and hide the loss.
 */
#include "report/output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include <fmt/format.h>

#include "base/exit_status.hpp"

namespace app {
namespace {

bool stdout_closed = false;

}  // namespace

void occupy_closed_standard_streams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) stdout_closed = true;
    // The lowest free number: this one, as those below it are taken.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return;
  }
}

bool standard_output_closed() noexcept { return stdout_closed; }

void print(std::string_view text) {
  if (stdout_closed) {
    throw Failure(Exit::failure, "cannot write the report to standard output: it was closed when pgdta started");
  }
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushing here makes a full disk show up in this call, not at exit when the command could no
  // longer report it.
  if (written != text.size() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int error = errno;
    std::clearerr(stdout);
    throw Failure(Exit::failure, fmt::format("cannot write the report to standard output: {}",
                                             error != 0 ? std::strerror(error) : "write failed"));
  }
}

}  // namespace app
