#pragma once
// Messages on standard error: the one place where the data they carry is
// escaped (escape.hpp), so that no text from a database or a file can steer
// the terminal, whatever built the message.
#include <fmt/format.h>

#include <string_view>

namespace app {

// Writes `text`, escaped but for its line breaks, to standard error. A
// write that fails (SIGPIPE is ignored) is let go: it must not change the
// status the message goes with.
void say_text(std::string_view text) noexcept;

template <typename... Args>
void say(fmt::format_string<Args...> format, Args&&... args) noexcept {
  try {
    say_text(fmt::format(format, std::forward<Args>(args)...));
  } catch (...) {
  }
}

}  // namespace app
