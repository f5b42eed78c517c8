// A server URI as messages show it: whatever password libpq would take from
// the URI, libpq reads no password from the text shown but the mask, and a
// text shown that libpq does not read has lost the password's text.
#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.hpp"

namespace {

// The password libpq reads from `uri`; nullopt when it does not read it at all.
std::optional<std::string> password_in(const std::string& uri) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(PQconninfoParse(uri.c_str(), &error),
                                                                          PQconninfoFree);
  PQfreemem(error);
  if (!options) return std::nullopt;
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    if (std::string_view(o->keyword) == "password") return o->val != nullptr ? o->val : "";
  }
  return "";
}

std::size_t times_in(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // libpq reads up to a NUL, and messages come from the command line, which has none.
  const std::string where(text.substr(0, text.find('\0')));
  const std::string shown = store::without_password(where);
  if (!store::is_server(where)) {
    if (shown != where) std::abort();
    return 0;
  }
  const std::optional<std::string> secret = password_in(where);
  if (!secret || secret->empty()) return 0;
  const std::optional<std::string> left = password_in(shown);
  if (left) {
    if (!left->empty() && *left != "***") std::abort();
  } else if (secret->find('*') == std::string::npos && times_in(shown, *secret) >= times_in(where, *secret)) {
    // The password's text may stand elsewhere in the URI too (a user of that
    // name): the text shown holds it at least once less.
    std::abort();
  }
  return 0;
}
