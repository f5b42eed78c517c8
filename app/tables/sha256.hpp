#pragma once
// The SHA-256 digest of some bytes, as 64 lowercase hexadecimal digits.
#include <string>
#include <string_view>

namespace app {

// Throws Failure (failure) when the library cannot compute it.
std::string sha256_hex(std::string_view bytes);

// The same digest of bytes given in pieces.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();
  void add(std::string_view bytes);
  // The digest of every piece added; the digest is then made afresh.
  std::string hex();

 private:
  void* context_;
};

}  // namespace app
