#pragma once
// Writing to standard output, where a failed write (a full disk, a closed
// pipe) is a failure of the command, not a silent loss.
#include <string_view>

namespace app {

// Throws Failure (status 1) when the text cannot be written whole.
void print(std::string_view text);

}  // namespace app
