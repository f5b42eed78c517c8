/*
 * Answers who is acting: a name set for this thread comes first, then the system's entry for the
 * effective user, then the environment. The scoped object swaps the thread's name in and puts the
 * former one back.
 */
#include "base/user_name.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace app {
namespace {

thread_local std::optional<std::string> acting;

}  // namespace

ActingUser::ActingUser(std::string name) {
  if (acting) {
    previous_ = std::move(*acting);
    // A flag of its own tells an empty former name from none. Nested objects must end in reverse
    // order, on the thread that made them.
    had_previous_ = true;
  }
  acting = std::move(name);
}

ActingUser::~ActingUser() {
  if (had_previous_) {
    acting = std::move(previous_);
  } else {
    acting.reset();
  }
}

std::string user_name() {
  if (acting) return *acting;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    return found->pw_name;
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    if (const char* v = std::getenv(variable); v != nullptr && *v != '\0') return v;
  }
  return {};
}

}  // namespace app
