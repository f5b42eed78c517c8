#pragma once
// A password read as the user types it on the terminal, not shown, asked
// twice; or the first line of standard input, for scripts. Never from the
// command line, where other users of the machine could read it.
#include <string>

namespace app::cli {

// Asks on /dev/tty without echo; bad usage when there is no terminal or the
// two entries differ.
std::string password_from_terminal();
// The first line of standard input, without its line end.
std::string password_from_stdin();

}  // namespace app::cli
