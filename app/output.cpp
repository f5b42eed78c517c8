/*
 * Writes and flushes at once, so that an error the buffer would hide until exit surfaces here as a
 * Failure.
 */
#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "exit_status.hpp"

namespace app {

void print(std::string_view text) {
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  if (written != text.size() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    // Saved first, as the calls that follow may change errno.
    const int error = errno;
    std::clearerr(stdout);
    throw Failure(Exit::failure, fmt::format("cannot write the report to standard output: {}",
                                             error != 0 ? std::strerror(error) : "write failed"));
  }
}

}  // namespace app
