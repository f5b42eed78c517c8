#pragma once
// The SHA-256 digest of some bytes, as 64 lowercase hexadecimal digits.
#include <string>
#include <string_view>

namespace app {

// Throws Failure (failure) when the library cannot compute it.
std::string sha256_hex(std::string_view bytes);

}  // namespace app
