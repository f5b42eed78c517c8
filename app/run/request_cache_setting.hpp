#pragma once
// The host's own setting "pgdta:RequestCacheBytes": how many bytes of currency
// rows a settle keeps in memory for the module's requests that repeat.
#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "store/database.hpp"

namespace app {

inline constexpr const char* kRequestCacheSetting = "pgdta:RequestCacheBytes";

// The value given with --set, else that of the SETTING row without a concept,
// else the store's default. A value that is not a whole number of bytes is bad
// input: nothing is settled.
std::size_t request_cache_bytes(store::Database& db, const std::map<std::string, std::string, std::less<>>& overrides);

}  // namespace app
