#pragma once
// The program's storage: one payroll database, kept in an SQLite file or on
// a PostgreSQL server, behind one interface. The commands speak SQL of the
// subset both stores share (numbered parameters ?1, ?2 ...; the texts of
// keys compare without their trailing blanks); what differs between the two
// (the layout's statements, the balance, lists of keys, many rows at once,
// locking, the module's store) is asked of the Database.
//
// Every operation throws store::Error on failure; nothing is written outside
// a transaction taken with begin_write, and a transaction that is not
// committed leaves the database as it was. A Database is used by one thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/layout.hpp"

namespace store {

class RunStore;

class Error : public std::runtime_error {
 public:
  enum class Kind {
    other,        // the database could not be read or written
    busy,         // another program held the database longer than the wait allowed
    layout,       // the database's tables are not the layout this program needs
    missing,      // there is no such database
    damaged,      // the database file is damaged
    interrupted,  // the program was told to end (interrupt() below)
  };
  Error(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool busy() const { return kind_ == Kind::busy; }

 private:
  Kind kind_;
};

// The type of a value as the database holds it.
enum class Type { null, integer, real, text, blob };

// One prepared statement of a store.
class Prepared {
 public:
  virtual ~Prepared() = default;
  virtual void bind(int index, std::string_view text) = 0;
  virtual void bind(int index, double value) = 0;
  virtual void bind(int index, std::int64_t value) = 0;
  virtual void bind_null(int index) = 0;
  virtual bool step() = 0;
  virtual void reset() = 0;
  [[nodiscard]] virtual std::int64_t changes() const = 0;
  [[nodiscard]] virtual int columns() const = 0;
  [[nodiscard]] virtual Type type(int col) const = 0;
  [[nodiscard]] virtual std::string text(int col) const = 0;
  // The text without a copy: valid until the statement steps or is reset,
  // and only while the column is read as text.
  [[nodiscard]] virtual std::string_view text_view(int col) const = 0;
  [[nodiscard]] virtual double real(int col) const = 0;
  [[nodiscard]] virtual std::int64_t integer(int col) const = 0;
  [[nodiscard]] virtual std::string name(int col) const = 0;
  // The column's type as the table declares it; empty when it has none (an
  // expression).
  [[nodiscard]] virtual std::string declared_type(int col) const = 0;
};

// A statement with numbered parameters (from 1). Binding, stepping and reading
// throw Error.
class Stmt {
 public:
  explicit Stmt(std::unique_ptr<Prepared> p) : p_(std::move(p)) {}

  Stmt& bind(int index, std::string_view text) { return p_->bind(index, text), *this; }
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, double value) { return p_->bind(index, value), *this; }
  Stmt& bind(int index, std::int64_t value) { return p_->bind(index, value), *this; }
  Stmt& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Stmt& bind_null(int index) { return p_->bind_null(index), *this; }

  // Steps once: true when a row is ready, false when done.
  bool step() { return p_->step(); }
  // Steps to the end and resets (the bindings are cleared); returns the rows
  // changed.
  std::int64_t run() {
    while (p_->step()) {
    }
    const std::int64_t n = p_->changes();
    p_->reset();
    return n;
  }
  // Ready to run again; bindings are cleared.
  void reset() { p_->reset(); }

  [[nodiscard]] int columns() const { return p_->columns(); }
  [[nodiscard]] Type type(int col) const { return p_->type(col); }
  [[nodiscard]] bool is_null(int col) const { return type(col) == Type::null; }
  [[nodiscard]] std::string text(int col) const { return p_->text(col); }
  // As text(), without a copy: valid until the statement steps or is reset.
  [[nodiscard]] std::string_view text_view(int col) const { return p_->text_view(col); }
  [[nodiscard]] double real(int col) const { return p_->real(col); }
  [[nodiscard]] std::int64_t integer(int col) const { return p_->integer(col); }
  [[nodiscard]] std::string name(int col) const { return p_->name(col); }
  [[nodiscard]] std::string declared_type(int col) const { return p_->declared_type(col); }

 private:
  std::unique_ptr<Prepared> p_;
};

// Rows added to one table, in the order given; a store may hold them back
// until finish(), so nothing read in the same transaction may depend on them
// before that. Values of a row come in the order of the columns named.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual RowWriter& text(std::string_view value) = 0;
  virtual RowWriter& real(double value) = 0;
  virtual RowWriter& integer(std::int64_t value) = 0;
  virtual RowWriter& null() = 0;
  virtual void end_row() = 0;
  // Writes what is held back; the writer is done.
  virtual void finish() = 0;
};

class Database {
 public:
  enum class Mode { existing, create };
  virtual ~Database() = default;

  // The file, or the server's database and schema, for messages (never a
  // password).
  [[nodiscard]] virtual const std::string& name() const = 0;
  // What 'pgdta init' is given to create this database's tables.
  [[nodiscard]] virtual std::string init_hint() const = 0;
  [[nodiscard]] virtual bool server() const = 0;

  virtual Stmt prepare(std::string_view sql) = 0;
  // A query whose rows may be too many to hold at once (every loan): a store
  // that would take them all in one answer hands them out a batch at a time
  // instead. Only within a transaction; the rows are those there when it
  // first steps, whatever the transaction writes meanwhile.
  virtual Stmt prepare_stream(std::string_view sql) { return prepare(sql); }
  // Statements without parameters, separated by ';'.
  virtual void exec(std::string_view sql) = 0;

  // A write transaction: waits up to the busy timeout given at open for
  // another program's to end, then throws Error busy. Two write transactions
  // of one payroll database never overlap.
  virtual void begin_write() = 0;
  // A read transaction: one consistent view, nothing written. A server
  // compiles none of its queries to machine code (JIT): a page's few loans
  // never pay for it, and a report of every loan was faster without it.
  virtual void begin_read() = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;
  // Inside the open write transaction, takes every lock its commit needs,
  // waiting up to the busy timeout, so that once it returns no other program
  // can make the commit fail: what is to be handed out as done (a run's
  // report) goes out after it and before commit. SQLite writes the
  // transaction's pages to the file under its exclusive lock, which a reader
  // holds off; on a server the advisory lock begin_write took is all a commit
  // waits for, and the server's statistics of the tables a run fills are
  // brought up to date instead. Throws Error busy when the lock stays taken,
  // the transaction still open to be rolled back.
  virtual void ready_to_commit() = 0;
  // Inside the open write transaction, for it alone: a run's queries are each
  // run once or stepped row by row, so a server that would compile the
  // larger ones to machine code (JIT) on every run is told not to.
  virtual void without_query_compilation() {}
  // For a command that goes through its tables once (import, export, loans):
  // an SQLite file's page cache held to 8 MiB instead of 32, which such a
  // pass takes no longer with (docs/performance.md); a server keeps its own.
  virtual void keep_cache_small() {}

  // The outstanding balance of the loan in MSP as an SQL expression (see
  // the README's ledger); the booked decimals are parameter decimals_parameter.
  [[nodiscard]] virtual std::string balance_of_msp(int decimals_parameter) const = 0;
  // The same balance on the ISO date in parameter as_of_parameter: only the
  // closed runs of periods ending on or before it count.
  [[nodiscard]] virtual std::string balance_of_msp_as_of(int decimals_parameter, int as_of_parameter) const = 0;
  // The same balance where EVT holds no event that moves one
  // (store::any_balance_event()): one look-up fewer per loan.
  [[nodiscard]] virtual std::string balance_of_msp_without_events(int decimals_parameter) const = 0;
  // The texts of a JSON array in parameter `parameter`, as a subquery a key
  // column can be compared with IN, trailing blanks aside.
  [[nodiscard]] virtual std::string text_list(int parameter) const = 0;
  // Parameter `n` as a value for a column of `kind`: a server whose columns
  // are typed is told the type; SQLite takes the value as it comes.
  [[nodiscard]] virtual std::string parameter_as(int n, Kind kind) const = 0;
  // The time now, UTC, as an SQL expression of ISO text (2024-01-31T10:00:00Z).
  [[nodiscard]] virtual std::string now_text() const = 0;
  // The column that gives the order MNDC's rows were entered in.
  [[nodiscard]] virtual std::string_view entry_order() const = 0;
  virtual bool table_exists(std::string_view table) = 0;
  // What `name` is: a table, a view, or nothing; and whether its rows carry
  // the order they were entered in (entry_order()).
  struct Relation {
    bool exists = false;
    bool view = false;
    bool entry_numbered = false;
  };
  virtual Relation relation(std::string_view name) = 0;
  // The columns of `table` in the order the database keeps them, as the
  // layout names them: the name, the declared default as SQL (none: NULL),
  // and the position in the primary key from 1 (0: not part of it). A column
  // that only the store uses (MNDC's entry number) is left out.
  struct ColumnInfo {
    std::string name;
    std::optional<std::string> default_sql;
    int key = 0;
  };
  virtual std::vector<ColumnInfo> columns_of(std::string_view table) = 0;
  // An SQL expression naming the type of the value of `expr`: 'null',
  // 'integer', 'real', 'text' or 'blob'.
  [[nodiscard]] virtual std::string type_of(std::string_view expr) const = 0;
  // An SQL expression, true when any of `columns` holds a blob or a text
  // with a NUL character, which a copy refuses (never, on a server).
  [[nodiscard]] virtual std::string blob_or_nul(const std::vector<std::string>& columns) const = 0;
  // The condition, on a row of TAB_N, that its BOOKED is not an amount
  // below 10^13 in absolute value; an index holds those rows alone.
  [[nodiscard]] virtual std::string_view unbooked_amount() const = 0;
  // What a check of the file's pages finds wrong, at most `limit` lines;
  // empty when nothing (always, on a server, which keeps its pages itself).
  virtual std::vector<std::string> damage(int limit) = 0;
  // The same of `tables` alone, each with its indexes (of a view, the tables
  // it reads): a partial check, which leaves out the free list and pages that
  // no table holds.
  virtual std::vector<std::string> damage_in(const std::vector<std::string>& tables, int limit) = 0;

  // init: creates the tables of an empty database, brings one of an older
  // layout up to date without losing a row, or throws Error layout naming
  // what differs. Takes its own write transaction.
  virtual void create_layout() = 0;
  // Throws Error layout unless the database has the current version and
  // layout, with what would fix it.
  virtual void require_layout() = 0;

  // Adds rows to `table`; inside the open write transaction.
  virtual std::unique_ptr<RowWriter> writer(std::string_view table, const std::vector<std::string>& columns) = 0;
  // The module's store for a run inside the open write transaction.
  virtual std::unique_ptr<RunStore> run_store() = 0;
  // After rows were written with their own RUN IDs: new runs and MNDC rows
  // are numbered after them.
  virtual void continue_numbering() = 0;
  // Drops the layout's tables (a demo database being replaced).
  virtual void drop_tables() = 0;
  // SQLite: the file at `path` attached read-only to this connection as
  // schema `schema`, so that one statement can read it and write this one;
  // outside a transaction. A server throws Error other.
  virtual void attach_read_only(const std::string& path, std::string_view schema);
  virtual void detach(std::string_view schema);
};

// The program is told to end (SIGINT, SIGTERM): its signal handler notes it
// here, and nothing else (async-signal-safe). From then on a wait for another
// program's lock gives up within a moment, a statement under way on a server
// is cancelled, and no write transaction commits (below); whatever was begun
// is rolled back.
void interrupt(int signal) noexcept;
// The signal noted first; 0 when none.
[[nodiscard]] int interrupted() noexcept;
// Throws Error interrupted once a signal is noted: long work checks it as it
// goes.
void stop_if_interrupted();

// A write transaction, rolled back unless committed; not committed once the
// program is told to end.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) {
    db_.begin_write();
    open_ = true;
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { rollback(); }
  void commit() {
    stop_if_interrupted();
    db_.commit();
    open_ = false;
  }
  void rollback() noexcept {
    if (open_) db_.rollback();
    open_ = false;
  }

 private:
  Database& db_;
  bool open_ = false;
};

// A PostgreSQL connection URI (postgresql:// or postgres://); anything else
// is an SQLite file.
bool is_server(std::string_view where);

// `where` as messages may show it: a URI without its password.
std::string without_password(std::string_view where);

struct OpenOptions {
  Database::Mode mode = Database::Mode::existing;
  int busy_ms = 5000;
  std::string schema;  // PostgreSQL: the schema of the tables; the URI's search_path when empty
  // SQLite: a server's connection puts the file in WAL mode (and keeps it
  // there while open). Any other takes a file it finds in WAL mode back to
  // the rollback journal, at its start and at its end, when it is the only
  // connection to it (no server serves it).
  bool serving = false;
};

// Opens the database at `where`. Throws Error missing when there is no such
// file or server database (and mode is existing for a file), Error other when
// it cannot be reached.
std::unique_ptr<Database> open(const std::string& where, const OpenOptions& options = {});

// After a write that failed half-way, makes the database whole on its own
// again where that is needed (an SQLite file whose journal must be played
// back). False when it could not be.
bool leave_whole(const std::string& where) noexcept;

}  // namespace store
