#include "hot_journal.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "db.hpp"

namespace store::sqlite {
namespace {

// A journal that still undoes a transaction begins with SQLite's magic
// number; one that is empty or zeroed (journal modes TRUNCATE, PERSIST) does not.
bool journal_begins_with_magic(const std::string& path) {
  constexpr std::array<unsigned char, 8> kMagic{0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  std::ifstream in(path + "-journal", std::ios::binary);
  std::array<char, 8> head{};
  if (!in.read(head.data(), head.size())) return false;
  return std::equal(head.begin(), head.end(), kMagic.begin(),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

}  // namespace

// A program writing right now has such a journal too, and holds a lock that
// makes it no hot one: SQLite tells the two apart, and a connection that may
// not write says so instead of playing the journal back.
bool hot_journal_beside(const std::string& path) noexcept {
  try {
    if (!journal_begins_with_magic(path)) return false;
    configure_sqlite();
    sqlite3* db = nullptr;
    bool hot = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_extended_result_codes(db, 1);
      hot = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) ==
            SQLITE_READONLY_ROLLBACK;
    }
    sqlite3_close(db);
    return hot;
  } catch (...) {
    return false;
  }
}

bool roll_back_hot_journal(const std::string& path) noexcept {
  try {
    if (!hot_journal_beside(path)) return true;
    configure_sqlite();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      // Any read takes the shared lock, and with it SQLite plays a hot journal back.
      sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return !hot_journal_beside(path);
  } catch (...) {
    return false;
  }
}

}  // namespace store::sqlite
