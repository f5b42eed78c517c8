#include <string_view>

#include "store/database.hpp"
#include "store/postgres/pg_database.hpp"
#include "store/sqlite/hot_journal.hpp"
#include "store/sqlite/sqlite_database.hpp"

namespace store {

bool is_server(std::string_view where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::unique_ptr<Database> open(const std::string& where, const OpenOptions& options) {
  if (is_server(where)) return postgres::connect(where, options);
  return sqlite::open_file(where, options);
}

std::string without_password(std::string_view where) {
  if (!is_server(where)) return std::string(where);
  std::string out(where);
  // postgresql://user:secret@host...
  const std::size_t scheme = out.find("://") + 3;
  const std::size_t at = out.find('@', scheme);
  const std::size_t colon = out.find(':', scheme);
  const std::size_t slash = out.find('/', scheme);
  if (at != std::string::npos && colon < at && (slash == std::string::npos || at < slash)) {
    out.replace(colon, at - colon, ":***");
  }
  // ...?password=secret&...
  for (std::size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
    const std::size_t end = out.find('&', p);
    out.replace(p + 9, (end == std::string::npos ? out.size() : end) - (p + 9), "***");
  }
  return out;
}

bool leave_whole(const std::string& where) noexcept {
  return is_server(where) || sqlite::roll_back_hot_journal(where);
}

}  // namespace store
