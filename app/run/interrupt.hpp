#pragma once
// SIGINT and SIGTERM end a command that writes without leaving half of its
// work: the handler only notes the signal (store::interrupt), the command
// stops at its next check and rolls back, and the program exits with 128 +
// the signal's number. Commands that only read end at once, as by default.
#include <string_view>

namespace app {

// Ignores SIGPIPE, so that a write to a closed pipe fails as any other write;
// and, for a command that writes, takes SIGINT and SIGTERM over.
void handle_signals(bool writes);

// What to tell after `command` was interrupted and rolled back.
[[nodiscard]] std::string_view interrupted_message(std::string_view command);

}  // namespace app
