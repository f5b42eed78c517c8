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

inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 done; 1 other failure (database, module, system); 2 bad usage;\n"
    "3 bad input (records or an imported file fail the checks, unknown period or loan,\n"
    "  closed period, period out of order, a refused reopen, database of another layout;\n"
    "  nothing is written);\n"
    "4 the currency request was refused and the run stopped (nothing kept);\n"
    "5 the database stayed locked by another program; 6 the database file is damaged;\n"
    "130, 143 interrupted by SIGINT, SIGTERM (nothing kept).";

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
