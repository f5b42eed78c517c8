#pragma once
// A thin layer over the SQLite C API: an owned connection, owned prepared
// statements with bound parameters, and errors as exceptions.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "store/database.hpp"

namespace store::sqlite {

// Sets SQLite up before its first use, once: its memory statistics off, as
// nothing reads them and each allocation would count them.
void configure_sqlite();

class DbError : public Error {
 public:
  DbError(int code, const std::string& what)
      : Error(kind_of(code), what),
        code_(code) {}
  [[nodiscard]] int code() const { return code_; }
  static Kind kind_of(int code) {
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return Kind::busy;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return Kind::damaged;
    return Kind::other;
  }

 private:
  int code_;
};

class Stmt {
 public:
  Stmt() = default;
  // Only the first statement of `sql` is prepared; `rest`, when given, is set
  // to the text after it. A text of blanks and comments gives no statement
  // (handle() is null).
  Stmt(sqlite3* db, std::string_view sql, std::string_view* rest = nullptr);
  Stmt(Stmt&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Parameters are numbered from 1.
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, double value);
  Stmt& bind(int index, std::int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Stmt& bind_null(int index);
  // Binds the text itself, not a copy: it must stay as it is until the
  // statement has stepped for the last time with it.
  Stmt& bind_kept(int index, std::string_view text);

  // Steps once: true when a row is ready, false when done.
  bool step();
  // Steps to the end of a statement that returns no rows.
  void run();
  // Resets the statement and clears its bindings.
  void reset();

  [[nodiscard]] int columns() const { return sqlite3_column_count(stmt_); }
  [[nodiscard]] int type(int col) const { return sqlite3_column_type(stmt_, col); }
  [[nodiscard]] bool is_null(int col) const { return type(col) == SQLITE_NULL; }
  [[nodiscard]] std::string text(int col) const;
  // The text of a column without a copy: valid until the statement steps,
  // is reset, or the column is read in another form.
  [[nodiscard]] std::string_view text_view(int col) const;
  [[nodiscard]] double real(int col) const { return sqlite3_column_double(stmt_, col); }
  [[nodiscard]] std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  [[nodiscard]] std::string_view name(int col) const { return sqlite3_column_name(stmt_, col); }
  [[nodiscard]] sqlite3_stmt* handle() const { return stmt_; }

 private:
  void check(int rc) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The SQL function every connection has: 1 when any of its arguments is a
// blob or a text holding a NUL character, else 0.
inline constexpr const char* kBlobOrNul = "pgdta_blob_or_nul";

// The URI that opens the file at `path` read-only (ATTACH of it).
std::string read_only_uri(const std::string& path);

class Db {
 public:
  enum class Mode { existing, create };
  // Another program's lock is waited for up to `busy_ms`, from the
  // connection's first statement on (it reads the schema, for which the lock
  // must be free), but not while writing (below), and not once the program is
  // told to end (interrupt()).
  Db(const std::string& path, Mode mode, int busy_ms = 0);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  [[nodiscard]] sqlite3* handle() const { return db_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  // Runs statements without parameters (schema, transaction control).
  void exec(const char* sql);
  Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
  [[nodiscard]] int busy_ms() const { return busy_ms_; }
  // While a write transaction runs, a page that the full cache would write to
  // the file (for which it needs the exclusive lock) does not wait for a
  // reader: SQLite keeps it in memory instead and tries again later. Only its
  // end, the COMMIT, waits.
  void writing(bool on);
  bool table_exists(std::string_view name);
  [[nodiscard]] std::int64_t last_rowid() const { return sqlite3_last_insert_rowid(db_); }

 private:
  void configure();
  void wait_for_locks();
  static int wait_for_lock(void* self, int tries);

  sqlite3* db_ = nullptr;
  std::string path_;
  int busy_ms_ = 0;
  bool writing_ = false;
  std::chrono::steady_clock::time_point waiting_since_;
};

// Throws DbError for a result code that is not OK, ROW or DONE.
void check(sqlite3* db, int rc, std::string_view doing = {});

}  // namespace store::sqlite
