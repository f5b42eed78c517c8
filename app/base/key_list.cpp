/*
 * Joins quoted keys with commas up to a limit and counts the rest: three keys with a limit of two
 * end in "and 1 more".
 */
#include "base/key_list.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"

namespace app {

std::string key_list(const std::vector<std::string>& keys, std::size_t shown) {
  std::string out;
  for (std::size_t i = 0; i < keys.size() && i < shown; ++i) {
    out += fmt::format("{}'{}'", i == 0 ? "" : ", ", keys[i]);
  }
  if (keys.size() > shown) out += fmt::format(" and {} more", keys.size() - shown);
  return out;
}

}  // namespace app
