#pragma once
// What a schema of the payroll's tables may be called. No libpq here: the
// command line checks a name before it connects.
#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace store::postgres {

// The longest name a server built with the usual NAMEDATALEN takes, in bytes.
inline constexpr std::size_t kLongestName = 63;

// Why `name` cannot be the payroll's schema (empty, longer than `longest`
// bytes, which the server would cut short, or one of the server's own
// schemas), or nothing when it can.
inline std::optional<std::string> schema_name_problem(std::string_view name,
                                                             std::size_t longest = kLongestName) {
  if (name.empty()) return "a schema needs a name";
  if (name.size() > longest) {
    return fmt::format("the schema name '{}' is {} bytes long, and the server takes at most {} (it would cut it "
                       "short); choose a shorter name",
                       name, name.size(), longest);
  }
  if (name == "information_schema" || name.starts_with("pg_")) {
    return fmt::format("'{}' is a name of the server's own schemas (information_schema, pg_catalog, pg_...); choose "
                       "another for the payroll's tables",
                       name);
  }
  return std::nullopt;
}

}  // namespace store::postgres
