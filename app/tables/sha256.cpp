/*
 * Wraps an OpenSSL digest context that is fed in pieces and read out as hexadecimal text. The
 * context is made ready on construction and again after each reading, so one object can serve for
 * several digests in turn.
 */
#include "tables/sha256.hpp"

#include <openssl/evp.h>

#include <memory>

#include "base/exit_status.hpp"

namespace app {

namespace {

[[noreturn]] void cannot() { throw Failure(Exit::failure, "cannot compute a SHA-256 checksum (OpenSSL)"); }

EVP_MD_CTX* context_of(void* c) { return static_cast<EVP_MD_CTX*>(c); }

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr || EVP_DigestInit_ex(context_of(context_), EVP_sha256(), nullptr) != 1) {
    // A constructor that throws gets no destructor call, so the context is freed here; freeing
    // null does nothing.
    EVP_MD_CTX_free(context_of(context_));
    cannot();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_of(context_)); }

void Sha256::add(std::string_view bytes) {
  if (EVP_DigestUpdate(context_of(context_), bytes.data(), bytes.size()) != 1) cannot();
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_of(context_), digest, &size) != 1 ||
      EVP_DigestInit_ex(context_of(context_), EVP_sha256(), nullptr) != 1) {
    cannot();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of the byte goes first: 0xa7 gives "a7", and 32 bytes give 64 digits.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0f];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.hex();
}

}  // namespace app
