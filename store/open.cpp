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

bool leave_whole(const std::string& where) noexcept {
  return is_server(where) || sqlite::roll_back_hot_journal(where);
}

}  // namespace store
