#include "db.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cstring>

#include <algorithm>
#include <array>
#include <climits>

namespace store::sqlite {

void check(sqlite3* db, int rc, std::string_view doing) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  if (doing.empty()) throw DbError(code, message);
  throw DbError(code, fmt::format("{}: {}", doing, message));
}

Stmt::Stmt(sqlite3* db, std::string_view sql, std::string_view* rest) : db_(db) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) throw DbError(SQLITE_TOOBIG, "statement too long");
  const char* tail = nullptr;
  check(sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, &tail));
  if (rest != nullptr) {
    *rest = tail != nullptr ? sql.substr(static_cast<std::size_t>(tail - sql.data())) : std::string_view();
  }
}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

void Stmt::check(int rc) const { sqlite::check(db_, rc); }

Stmt& Stmt::bind(int index, std::string_view text) {
  check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::bind_kept(int index, std::string_view text) {
  check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::bind(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}
Stmt& Stmt::bind(int index, std::int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}
Stmt& Stmt::bind_null(int index) {
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}

bool Stmt::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  check(rc);
  return false;
}

void Stmt::run() {
  while (step()) {
  }
  sqlite3_reset(stmt_);
}

void Stmt::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Stmt::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
}

std::string_view Stmt::text_view(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
}

void configure_sqlite() {
  // Too late once SQLite is initialised (SQLITE_MISUSE): it then keeps them.
  static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)configured;
}

Db::Db(const std::string& path, Mode mode, int busy_ms) : path_(path), busy_ms_(busy_ms) {
  configure_sqlite();
  // One connection is used by one thread at a time. URIs are taken so that
  // a file can be attached read-only (attach_read_only()); a path is never
  // read as one.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI |
                    (mode == Mode::create ? SQLITE_OPEN_CREATE : 0);
  const std::string file = path.rfind("file:", 0) == 0 ? "./" + path : path;
  const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(rc, fmt::format("cannot open database {}: {}", path, message));
  }
  sqlite3_extended_result_codes(db_, 1);
  wait_for_locks();
  try {
    configure();
  } catch (...) {
    // A file that is no database fails here, and no destructor will close it.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

// kBlobOrNul: 1 when any argument is a blob or a text holding a NUL
// character, else 0.
static void blob_or_nul(sqlite3_context* context, int count, sqlite3_value** values) {
  for (int i = 0; i < count; ++i) {
    const int type = sqlite3_value_type(values[i]);
    if (type == SQLITE_BLOB) return sqlite3_result_int(context, 1);
    if (type != SQLITE_TEXT) continue;
    const unsigned char* text = sqlite3_value_text(values[i]);
    const int bytes = sqlite3_value_bytes(values[i]);
    if (text != nullptr && std::memchr(text, 0, static_cast<std::size_t>(bytes)) != nullptr) {
      return sqlite3_result_int(context, 1);
    }
  }
  sqlite3_result_int(context, 0);
}

void Db::configure() {
  exec("PRAGMA foreign_keys = ON");
  check(db_,
        sqlite3_create_function_v2(db_, kBlobOrNul, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, &blob_or_nul, nullptr, nullptr, nullptr),
        "defining the function " + std::string(kBlobOrNul));
  // A transaction that outgrows the page cache spills pages into the file
  // (the journal keeps what they replace), so a run of any size holds no
  // more than this; the spill does not wait for readers (writing()).
  exec("PRAGMA cache_size = -32768");
}


Db::~Db() { sqlite3_close_v2(db_); }

std::string read_only_uri(const std::string& path) {
  // Every byte but the unreserved ones escaped: a quote, '?', '#' or '%'
  // of the path stays the path's.
  std::string uri = path.rfind('/', 0) == 0 ? "file://" : "file:";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      uri += c;
    } else {
      uri += fmt::format("%{:02X}", u);
    }
  }
  return uri + "?mode=ro";
}

void Db::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw DbError(sqlite3_extended_errcode(db_), text);
  }
}

void Db::writing(bool on) {
  writing_ = on;
  wait_for_locks();
}

void Db::wait_for_locks() {
  // No handler: a lock that is not free is given up at once.
  const bool wait = !writing_ && busy_ms_ > 0;
  sqlite3_busy_handler(db_, wait ? &Db::wait_for_lock : nullptr, this);
}

// As SQLite's own busy timeout, in short sleeps, so that a signal ends the
// wait soon.
int Db::wait_for_lock(void* self, int tries) {
  using namespace std::chrono;
  Db& db = *static_cast<Db*>(self);
  const steady_clock::time_point now = steady_clock::now();
  if (tries == 0) db.waiting_since_ = now;
  const milliseconds left = milliseconds(db.busy_ms_) - duration_cast<milliseconds>(now - db.waiting_since_);
  if (left <= milliseconds(0) || interrupted() != 0) return 0;
  constexpr std::array<int, 8> kSleeps{1, 2, 5, 10, 15, 20, 25, 50};
  const milliseconds sleep(tries < static_cast<int>(kSleeps.size()) ? kSleeps[static_cast<std::size_t>(tries)] : 100);
  sqlite3_sleep(static_cast<int>(std::min(sleep, left).count()));
  return 1;
}

bool Db::table_exists(std::string_view name) {
  Stmt s(db_, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  s.bind(1, name);
  return s.step();
}

}  // namespace store::sqlite
