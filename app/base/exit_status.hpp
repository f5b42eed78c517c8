#pragma once
// The program's exit statuses, and the failure that carries one.
#include <stdexcept>
#include <string>

namespace app {

enum class Exit : int {
  done = 0,
  failure = 1,    // anything else: the database, the module, the system
  usage = 2,      // the command line is wrong
  bad_input = 3,  // the database's records fail the checks, or the request cannot be met
  stopped = 4,    // the currency request was refused and the run stopped
  busy = 5,       // another program holds the database
  damaged = 6,    // the database file is damaged
  // 128 + the signal's number (130 SIGINT, 143 SIGTERM): a command that
  // writes was interrupted and kept nothing
};

// The help of every command ends with this line; the statuses themselves
// are told once, in the reference.
inline constexpr const char* kExitStatusPointer = "Exit statuses: see pgdta(1), EXIT STATUS, or docs/reference.md.";

class Failure : public std::runtime_error {
 public:
  Failure(Exit status, const std::string& message)
      : std::runtime_error(message), status_(status), message_(message) {}
  [[nodiscard]] Exit status() const { return status_; }
  // The whole message: what() ends at a NUL that data may hold.
  [[nodiscard]] const std::string& message() const { return message_; }

 private:
  Exit status_;
  std::string message_;
};

}  // namespace app
