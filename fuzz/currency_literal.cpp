// FNSQLFMT's literal, read back by SQLite: one statement of one column whose
// value is exactly the text given, trailing blanks aside, whatever the text.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/routines.hpp"
#include "host/text.hpp"

namespace {

sqlite3* database() {
  static sqlite3* db = [] {
    sqlite3* opened = nullptr;
    if (sqlite3_open(":memory:", &opened) != SQLITE_OK) std::abort();
    return opened;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  // The value comes from a terminated text field: it holds no NUL.
  value = value.substr(0, value.find('\0'));

  const std::string sql = "SELECT " + host::FNSQLFMT(value);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(database(), sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) {
    std::abort();
  }
  if (tail != sql.data() + sql.size() || sqlite3_column_count(stmt) != 1) std::abort();
  if (sqlite3_step(stmt) != SQLITE_ROW || sqlite3_column_type(stmt, 0) != SQLITE_TEXT) std::abort();
  const auto* text = sqlite3_column_text(stmt, 0);
  const std::string_view back(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
  if (back != host::rtrim(value)) std::abort();
  if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
  sqlite3_finalize(stmt);
  return 0;
}
