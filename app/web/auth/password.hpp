#pragma once
// Passwords kept as argon2id hashes, each with a salt of its own, in the
// library's encoded form ($argon2id$v=19$m=...,t=...,p=...$salt$hash).
#include <string>
#include <string_view>

namespace app::web {

// The encoded hash of `password` with a fresh random salt.
std::string hash_password(std::string_view password);

// Whether `password` is the one `encoded` was made from; false for an
// encoded text that is no argon2id hash.
bool password_matches(const std::string& encoded, std::string_view password);

// Bytes from the system's random source, as lowercase hex (2 per byte).
std::string random_hex(std::size_t bytes);

}  // namespace app::web
