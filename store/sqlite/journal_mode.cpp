#include "journal_mode.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>

namespace store::sqlite {

bool in_wal_mode(Db& db) noexcept {
  // Read through the connection's own descriptor: closing another one of the
  // file would drop every lock this process holds on it.
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr) {
    return false;
  }
  // The file format's write and read versions (bytes 18 and 19): 2 in WAL mode.
  std::array<char, 20> head{};
  if (file->pMethods->xRead(file, head.data(), static_cast<int>(head.size()), 0) != SQLITE_OK) return false;
  return std::memcmp(head.data(), "SQLite format 3", 16) == 0 && head[18] == 2 && head[19] == 2;
}

void enter_wal(Db& db) {
  std::string now;
  {
    // Finished before the read below, which would otherwise run inside its transaction.
    Stmt mode = db.prepare("PRAGMA journal_mode = WAL");
    if (mode.step()) now = mode.text(0);
  }
  if (now != "wal") {
    throw DbError(SQLITE_ERROR, fmt::format("cannot put {} in WAL mode, which serving it takes (it stays in {} mode)",
                                            db.path(), now.empty() ? "its" : now));
  }
  // A read opens the log, and an open log keeps a shared lock on the file,
  // which holds off another connection's change out of WAL mode.
  db.exec("SELECT count(*) FROM sqlite_schema");
}

bool leave_wal(Db& db) noexcept {
  // Changing out of WAL mode takes the file's exclusive lock, which any other
  // connection's shared one refuses at once.
  sqlite3_stmt* mode = nullptr;
  if (sqlite3_prepare_v2(db.handle(), "PRAGMA journal_mode = DELETE", -1, &mode, nullptr) != SQLITE_OK) return false;
  const unsigned char* now = sqlite3_step(mode) == SQLITE_ROW ? sqlite3_column_text(mode, 0) : nullptr;
  const bool left = now != nullptr && std::strcmp(reinterpret_cast<const char*>(now), "delete") == 0;
  sqlite3_finalize(mode);
  return left;
}

}  // namespace store::sqlite
