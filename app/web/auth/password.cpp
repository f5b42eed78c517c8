/*
 * Hashes and checks passwords with argon2id and makes random hex tokens, with salts and tokens
 * both drawn from OpenSSL. The encoded hash carries its salt and cost settings, so a check needs
 * nothing but that text. Changing the cost constants therefore affects new hashes, while those
 * already kept still match.
 */
#include "web/auth/password.hpp"

#include <argon2.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace app::web {
namespace {

// Memory-hard enough to make guessing dear, quick enough for a login:
// 19 MiB, two passes, one lane.
constexpr std::uint32_t kMemoryKib = 19 * 1024;
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Any result but 1 means the buffer cannot be relied on, so this throws before a predictable salt
// or token is used.
void random_bytes(unsigned char* out, std::size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("the system gave no random bytes");
}

}  // namespace

std::string hash_password(std::string_view password) {
  std::array<unsigned char, kSaltBytes> salt{};
  random_bytes(salt.data(), salt.size());
  const std::size_t length =
      argon2_encodedlen(kPasses, kMemoryKib, kLanes, kSaltBytes, kHashBytes, Argon2_id);
  std::vector<char> encoded(length);
  const int result = argon2id_hash_encoded(kPasses, kMemoryKib, kLanes, password.data(), password.size(), salt.data(),
                                           salt.size(), kHashBytes, encoded.data(), encoded.size());
  if (result != ARGON2_OK) {
    throw std::runtime_error(std::string("the password could not be hashed: ") + argon2_error_message(result));
  }
  // Built from the pointer so that it stops at the closing zero byte, which the encoded length
  // counts in.
  return std::string(encoded.data());
}

bool password_matches(const std::string& encoded, std::string_view password) {
  if (encoded.rfind("$argon2id$", 0) != 0) return false;
  // A wrong password and a damaged hash both come back as false, with no exception to tell them
  // apart.
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  random_bytes(raw.data(), raw.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (const unsigned char b : raw) {
    // High half first: the byte 0x3f gives "3f".
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

}  // namespace app::web
