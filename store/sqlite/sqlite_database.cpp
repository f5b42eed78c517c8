/*
 * Gives the rest of the program one SQLite connection behind the Database interface. open_file()
 * refuses a missing file where one is expected, then SqliteDatabase opens it, settles the journal
 * mode and hands out statements, row writers and a run store that work on that same connection, so
 * none of them may outlive it. A write goes begin_write(), statements, ready_to_commit(), then
 * commit() or rollback(). A ":memory:" database differs in two ways: its finished statements are
 * kept for reuse, and a layout check that passed is remembered.
 */
#include "sqlite_database.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/layout.hpp"
#include "store/sqlite/db.hpp"
#include "store/sqlite/journal_mode.hpp"
#include "store/sqlite/layout.hpp"
#include "store/sqlite/quick_check.hpp"
#include "store/sqlite/sql.hpp"
#include "store/sqlite/sqlite_store.hpp"

namespace store::sqlite {
namespace {

// Statements kept, reset, for their next use by the same text. A database in
// memory is a projection's copy of a loan, settled and closed period after
// period with the same statements: preparing them again was most of its cost.
class StatementCache {
 public:
  // Ownership moves to the caller, so a statement in use is not in idle_. Two live users of one
  // text therefore get two statements: the second finds nothing idle and prepares its own, and
  // once both are given back the text has two waiting.
  Stmt take(Db& db, std::string_view sql) {
    const auto it = idle_.find(sql);
    if (it == idle_.end() || it->second.empty()) return db.prepare(sql);
    Stmt s = std::move(it->second.back());
    it->second.pop_back();
    --kept_;
    return s;
  }
  void give_back(std::string sql, Stmt s) {
    // A null handle has nothing to keep. At the limit the statement simply goes out of scope here,
    // as s is held by value.
    if (s.handle() == nullptr || kept_ >= kMostKept) return;
    // A statement left in the middle of its rows would keep its read transaction open while idle,
    // so it is reset before it is stored.
    sqlite3_reset(s.handle());
    // A reset leaves the bound values in place; without this the next user would inherit them for
    // a parameter it does not bind.
    sqlite3_clear_bindings(s.handle());
    idle_[std::move(sql)].push_back(std::move(s));
    // Counted last: if storing the statement throws, the count still matches what is held.
    ++kept_;
  }

 private:
  static constexpr std::size_t kMostKept = 1024;
  // std::less<> lets take() look up a string_view without building a string for it.
  std::map<std::string, std::vector<Stmt>, std::less<>> idle_;
  std::size_t kept_ = 0;
};

// Adapts one SQLite statement to the Prepared interface. With a cache it borrows the statement and
// returns it when destroyed; with a null cache it owns a freshly prepared one.
class SqlitePrepared final : public Prepared {
 public:
  // The text is copied only when there is a cache, because it is the key under which the statement
  // goes back.
  SqlitePrepared(Db& db, std::string_view sql, StatementCache* cache)
      : db_(db), cache_(cache), sql_(cache != nullptr ? std::string(sql) : std::string()),
        stmt_(cache != nullptr ? cache->take(db, sql) : db.prepare(sql)) {}
  SqlitePrepared(const SqlitePrepared&) = delete;
  SqlitePrepared& operator=(const SqlitePrepared&) = delete;
  // The cache must still exist at this point, so a statement has to be destroyed before the
  // database that made it. Giving back can allocate and so throw, which a destructor must not let
  // out.
  ~SqlitePrepared() override {
    if (cache_ == nullptr) return;
    try {
      cache_->give_back(std::move(sql_), std::move(stmt_));
    } catch (...) {
      // Not kept: finalized as any other.
    }
  }
  void bind(int index, std::string_view text) override { stmt_.bind(index, text); }
  void bind(int index, double value) override { stmt_.bind(index, value); }
  void bind(int index, std::int64_t value) override { stmt_.bind(index, value); }
  void bind_null(int index) override { stmt_.bind_null(index); }
  bool step() override {
    const bool row = stmt_.step();
    // SQLite counts changes per connection, not per statement. The count is taken as soon as this
    // statement ends, before another one on the connection can replace it, and it describes this
    // statement only if it was an INSERT, UPDATE or DELETE.
    if (!row) changes_ = sqlite3_changes64(db_.handle());
    return row;
  }
  void reset() override { stmt_.reset(); }
  [[nodiscard]] std::int64_t changes() const override { return changes_; }
  [[nodiscard]] int columns() const override { return stmt_.columns(); }
  [[nodiscard]] Type type(int col) const override {
    // The type is that of the value in the current row, which in SQLite may differ from the
    // column's declared type and from one row to the next.
    switch (stmt_.type(col)) {
      case SQLITE_NULL:
        return Type::null;
      case SQLITE_INTEGER:
        return Type::integer;
      case SQLITE_FLOAT:
        return Type::real;
      case SQLITE_BLOB:
        return Type::blob;
      default:
        return Type::text;
    }
  }
  [[nodiscard]] std::string text(int col) const override { return stmt_.text(col); }
  [[nodiscard]] std::string_view text_view(int col) const override { return stmt_.text_view(col); }
  [[nodiscard]] double real(int col) const override { return stmt_.real(col); }
  [[nodiscard]] std::int64_t integer(int col) const override { return stmt_.integer(col); }
  [[nodiscard]] std::string name(int col) const override { return std::string(stmt_.name(col)); }
  [[nodiscard]] std::string declared_type(int col) const override {
    // SQLite gives null for a result column that is an expression rather than a table's column;
    // callers get an empty text.
    const char* declared = sqlite3_column_decltype(stmt_.handle(), col);
    return declared != nullptr ? declared : "";
  }

 private:
  Db& db_;
  StatementCache* cache_;
  std::string sql_;
  Stmt stmt_;
  std::int64_t changes_ = 0;
};

// Rows go in one by one through a prepared INSERT: SQLite writes them to its
// own pages, with no round trip to save. Every value of a row is bound anew,
// so nothing is cleared between rows; a text is copied into the writer's own
// buffer for its column, which lives until the next row's text replaces it.
class SqliteRowWriter final : public RowWriter {
 public:
  // For table T with columns A and B this prepares "INSERT INTO T (A, B) VALUES (?1, ?2)". The
  // names go into the text as given, so they must already be valid SQL, and values must later come
  // in this same order.
  SqliteRowWriter(Db& db, std::string_view table, const std::vector<std::string>& columns)
      : table_(table), texts_(columns.size()) {
    std::string names;
    std::string values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      names += (i ? ", " : "") + columns[i];
      values += fmt::format("{}?{}", i ? ", " : "", i + 1);
    }
    insert_ = db.prepare(fmt::format("INSERT INTO {} ({}) VALUES ({})", table, names, values));
  }
  RowWriter& text(std::string_view value) override {
    // next_ counts from 0 and SQLite's parameters from 1: the first value uses buffer 0 and
    // parameter 1. A value beyond the last column makes at() throw before next_ moves.
    std::string& kept = texts_.at(static_cast<std::size_t>(next_));
    kept.assign(value);
    insert_.bind_kept(++next_, kept);
    return *this;
  }
  RowWriter& real(double value) override { return insert_.bind(++next_, value), *this; }
  RowWriter& integer(std::int64_t value) override { return insert_.bind(++next_, value), *this; }
  RowWriter& null() override { return insert_.bind_null(++next_), *this; }
  void end_row() override {
    const int given = next_;
    // Set back before the check, so that a row refused for its count does not shift the values of
    // the next one. With three columns and two values given, given is 2 and the row is not
    // inserted.
    next_ = 0;
    if (static_cast<std::size_t>(given) != texts_.size()) {
      throw std::logic_error(fmt::format("a row of {} was given {} of its {} values", table_, given, texts_.size()));
    }
    insert_.run();
  }
  // Each row was already inserted by its end_row(), so nothing is left to send.
  void finish() override {}

 private:
  std::string table_;
  // Sized once in the constructor and never resized, so a bound buffer stays where it is.
  std::vector<std::string> texts_;  // by column; only the text columns' are used
  Stmt insert_;
  int next_ = 0;
};

class SqliteDatabase final : public Database {
 public:
  // A null cache_ doubles as the mark of a database on disk, here and in the destructor and
  // require_layout(). Only such a file has its journal mode changed: to WAL when serving, and out
  // of WAL when it is found there and not serving.
  SqliteDatabase(const std::string& path, const OpenOptions& options)
      : db_(path, options.mode == Mode::create ? Db::Mode::create : Db::Mode::existing, options.busy_ms),
        cache_(path == ":memory:" ? std::make_unique<StatementCache>() : nullptr) {
    if (cache_ != nullptr) return;
    if (options.serving) {
      enter_wal(db_);
    } else if (in_wal_mode(db_)) {
      leave_wal(db_);
    }
  }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  // The last connection to end while no server serves the file (a command
  // that ran beside one, the server's own) leaves it in the rollback journal.
  ~SqliteDatabase() override {
    // The members are destroyed after this body, so the connection is still open for the change of
    // journal.
    if (cache_ == nullptr && in_wal_mode(db_)) leave_wal(db_);
  }

  [[nodiscard]] const std::string& name() const override { return db_.path(); }
  [[nodiscard]] bool server() const override { return false; }
  [[nodiscard]] std::string init_hint() const override { return fmt::format("pgdta init --db {}", db_.path()); }

  store::Stmt prepare(std::string_view sql) override {
    return store::Stmt(std::make_unique<SqlitePrepared>(db_, sql, cache_.get()));
  }
  void exec(std::string_view sql) override {
    // The text may create, alter or drop tables, so an earlier layout check no longer counts.
    layout_checked_ = false;
    db_.exec(std::string(sql).c_str());
  }

  void begin_write() override {
    // IMMEDIATE takes the write lock now, so a competing writer is met here and not at the first
    // write halfway through the work. The writing mark is set only once the lock is held.
    db_.exec("BEGIN IMMEDIATE");
    db_.writing(true);
  }
  // A plain BEGIN takes no lock yet: the view of the data is fixed by the first read after it.
  void begin_read() override { db_.exec("BEGIN"); }
  void commit() override {
    db_.writing(false);
    db_.exec("COMMIT");
  }
  void rollback() noexcept override {
    db_.writing(false);
    // Called directly and its result ignored, since this function may not throw; with no
    // transaction open SQLite merely returns an error.
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // Writing the cache's pages to the file takes the exclusive lock, which
  // COMMIT would wait for otherwise: this is the one step that waits for
  // readers.
  void ready_to_commit() override {
    db_.writing(false);
    const int rc = sqlite3_db_cacheflush(db_.handle());
    // The low byte is the primary code, so extended forms count as busy too: SQLITE_BUSY_SNAPSHOT
    // is 517, and 517 & 0xff is 5, SQLITE_BUSY. The error thrown keeps the full code.
    if ((rc & 0xff) == SQLITE_BUSY) {
      throw DbError(rc, fmt::format("{} is read by another program, which holds off the run's commit (waited {} ms)",
                                    db_.path(), db_.busy_ms()));
    }
    check(db_.handle(), rc, "writing the run's pages before its commit");
  }

  [[nodiscard]] std::string balance_of_msp(int decimals_parameter) const override {
    return sql::balance_of_msp(decimals_parameter);
  }
  [[nodiscard]] std::string balance_of_msp_as_of(int decimals_parameter, int as_of_parameter) const override {
    return sql::balance_of_msp(decimals_parameter, as_of_parameter);
  }
  [[nodiscard]] std::string balance_of_msp_without_events(int decimals_parameter) const override {
    return sql::balance_of_msp(decimals_parameter, std::nullopt, false);
  }
  [[nodiscard]] std::string text_list(int parameter) const override { return sql::text_list(parameter); }
  [[nodiscard]] std::string_view entry_order() const override { return "rowid"; }
  // SQLite's parameters carry no type, so the kind is ignored; n = 3 gives "?3".
  [[nodiscard]] std::string parameter_as(int n, Kind /*kind*/) const override { return fmt::format("?{}", n); }
  [[nodiscard]] std::string now_text() const override { return "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')"; }
  bool table_exists(std::string_view table) override { return db_.table_exists(table); }
  Relation relation(std::string_view name) override {
    Stmt kind = db_.prepare(sql::kRelation);
    kind.bind(1, name);
    // No row means no such name, and the default Relation is returned. A view gives {true, true,
    // false}, and anything else found gives {true, false, true}.
    if (!kind.step()) return {};
    const bool view = kind.text(0) == "view";
    return {true, view, !view};
  }
  std::vector<ColumnInfo> columns_of(std::string_view table) override {
    std::vector<ColumnInfo> columns;
    Stmt s = db_.prepare(sql::kColumnsOf);
    s.bind(1, table);
    while (s.step()) {
      ColumnInfo c;
      c.name = s.text(0);
      // A column without a default leaves default_sql as it was constructed, which keeps it apart
      // from one whose default is written out.
      if (!s.is_null(1)) c.default_sql = s.text(1);
      c.key = static_cast<int>(s.integer(2));
      columns.push_back(std::move(c));
    }
    return columns;
  }
  [[nodiscard]] std::string type_of(std::string_view expr) const override {
    return fmt::format("typeof({})", expr);
  }
  [[nodiscard]] std::string_view unbooked_amount() const override { return sql::kUnbooked; }
  [[nodiscard]] std::string blob_or_nul(const std::vector<std::string>& columns) const override {
    return fmt::format("{}({}) = 1", kBlobOrNul, fmt::join(columns, ", "));
  }
  std::vector<std::string> damage(int limit) override { return quick_check(db_, limit); }
  std::vector<std::string> damage_in(const std::vector<std::string>& tables, int limit) override {
    return quick_check_of(db_, tables, limit);
  }

  void create_layout() override {
    layout_checked_ = false;
    sqlite::create_layout(db_);
  }
  // A database in memory has the tables this process made: once checked,
  // they stay as they were.
  void require_layout() override {
    // A file can be changed by another process between calls, so only a database in memory skips
    // the check. The flag is set after the check returns, so a failed one is repeated.
    if (cache_ != nullptr && layout_checked_) return;
    sqlite::require_layout(db_);
    layout_checked_ = true;
  }

  std::unique_ptr<RowWriter> writer(std::string_view table, const std::vector<std::string>& columns) override {
    return std::make_unique<SqliteRowWriter>(db_, table, columns);
  }
  std::unique_ptr<RunStore> run_store() override { return std::make_unique<SqliteStore>(db_); }
  // AUTOINCREMENT and rowids follow the rows written.
  void continue_numbering() override {}
  // A negative cache_size is in KiB, not pages: 8192 KiB is 8 MiB whatever the page size.
  void keep_cache_small() override { db_.exec("PRAGMA cache_size = -8192"); }
  void attach_read_only(const std::string& path, std::string_view schema) override {
    Stmt attach = db_.prepare(fmt::format("ATTACH ?1 AS {}", schema));
    // The file goes in as a bound value, so quotes in its path need no escaping; the schema name
    // is part of the text and must be a valid identifier.
    attach.bind(1, read_only_uri(path));
    attach.run();
  }
  void detach(std::string_view schema) override { db_.exec(fmt::format("DETACH {}", schema).c_str()); }
  void drop_tables() override {
    layout_checked_ = false;
    for (const Table& t : layout()) db_.exec(fmt::format("DROP TABLE IF EXISTS \"{}\"", t.name).c_str());
    // Zero is what SQLite reports for a new file, so the version no longer claims a layout whose
    // tables are gone.
    db_.exec("PRAGMA user_version = 0");
  }

 private:
  // Declared before cache_, so it is destroyed after it; swapping the two would close the
  // connection while kept statements still belong to it.
  Db db_;
  // Destroyed before the connection closes, finalizing what it kept.
  std::unique_ptr<StatementCache> cache_;
  bool layout_checked_ = false;
};

}  // namespace

std::unique_ptr<Database> open_file(const std::string& path, const OpenOptions& options) {
  // Opening ":memory:" needs Mode::create: no file normally bears that name, so the existing mode
  // would report it as missing.
  if (options.mode == Database::Mode::existing && !std::filesystem::exists(path)) {
    throw Error(Error::Kind::missing,
                fmt::format("there is no database {}; create it with 'pgdta init --db {}'", path, path));
  }
  return std::make_unique<SqliteDatabase>(path, options);
}

}  // namespace store::sqlite
