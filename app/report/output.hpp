#pragma once
// Writing to standard output, where a failed write (a full disk, a closed
// pipe) is a failure of the command, not a silent loss.
#include <string_view>

namespace app {

// At start-up: gives a closed standard input, output or error /dev/null, so
// that no file the program opens takes its number (a report, or a
// connection, written to as standard output), and notes a closed standard
// output, where print() then fails.
void occupy_closed_standard_streams() noexcept;
[[nodiscard]] bool standard_output_closed() noexcept;

// Throws Failure (status 1) when the text cannot be written whole.
void print(std::string_view text);

}  // namespace app
