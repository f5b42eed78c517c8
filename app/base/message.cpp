/*
 * Escapes a message and writes it to standard error, flushed at once; an exception on the way is
 * swallowed.
 */
#include "base/message.hpp"

#include <cstdio>
#include <string>

#include "base/escape.hpp"

namespace app {

void say_text(std::string_view text) noexcept {
  try {
    const std::string shown = escaped_lines(text);
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
  }
}

}  // namespace app
