/*
 * Implements the Database interface over one libpq connection, with parameters sent and results
 * read as text. connect() builds a PgDatabase, whose constructor logs in and settles on a schema
 * before anything else can be asked. Statements from prepare() hold their whole result; those from
 * prepare_stream() fetch through a cursor and so need an open transaction. Statements, row writers
 * and the run store all borrow the same connection, so the PgDatabase must outlive them. Writing
 * starts with begin_write(), which takes the advisory lock, and create_layout() and
 * require_layout() compare the tables found with layout().
 */
#include "pg_database.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "host/text.hpp"
#include "store/layout.hpp"
#include "store/postgres/copy_writer.hpp"
#include "store/postgres/pg.hpp"
#include "store/postgres/pg_store.hpp"
#include "store/postgres/schema_name.hpp"
#include "store/postgres/sql.hpp"

namespace store::postgres {
namespace {

// Parameters go as text and the server gives them the type their place in
// the statement asks for; results come back whole, as text.
class PgPrepared : public Prepared {
 public:
  // Only rewrites ?1 to $1; the server first sees the statement at step(). The connection is held
  // by reference.
  PgPrepared(Connection& conn, std::string_view sql) : conn_(conn), sql_(numbered_parameters(sql)) {}

  // The index counts from 1, as in ?1. A value bound after the first step() does not touch the
  // result already held, and reset() forgets it, so bind after reset() and before step().
  void bind(int index, std::string_view text) override { slot(index) = std::string(text); }
  // fmt writes the shortest text that reads back as the same double, so 0.1 goes as "0.1" and
  // loses nothing on the way.
  void bind(int index, double value) override { slot(index) = fmt::format("{}", value); }
  void bind(int index, std::int64_t value) override { slot(index) = std::to_string(value); }
  void bind_null(int index) override { slot(index).reset(); }

  // The first call runs the statement and keeps the whole result; later calls only move row_. It
  // goes from -1 to 0 on that first call, so an empty result, or a statement without rows, answers
  // false at once.
  bool step() override {
    if (!result_) {
      result_ = conn_.exec(sql_, values());
      conn_.check(result_);
      // The count comes as text and is empty for a statement that has none, such as CREATE TABLE;
      // changes_ is then 0.
      const char* tuples = PQcmdTuples(result_.get());
      changes_ = tuples != nullptr && *tuples != '\0' ? std::strtoll(tuples, nullptr, 10) : 0;
      row_ = -1;
    }
    ++row_;
    return row_ < PQntuples(result_.get());
  }
  // Dropping the result is what makes the next step() run the statement again. The parameters go
  // too, unlike in interfaces that keep bindings across a reset, so each must be bound again.
  void reset() override {
    result_.reset();
    params_.clear();
  }
  [[nodiscard]] std::int64_t changes() const override { return changes_; }
  // Known only once step() has run; before that, and after reset(), it is 0.
  [[nodiscard]] int columns() const override { return result_ ? PQnfields(result_.get()) : 0; }
  // Needs a current row, that is, a step() that returned true. The cases are the server's fixed
  // type numbers for built-in types; NULL is tested first because the column's type says nothing
  // about the single value.
  [[nodiscard]] Type type(int col) const override {
    if (PQgetisnull(result_.get(), row_, col) != 0) return Type::null;
    switch (PQftype(result_.get(), col)) {
      case 16:  // bool
      case 20:  // int8
      case 21:  // int2
      case 23:  // int4
        return Type::integer;
      case 700:   // float4
      case 701:   // float8
      case 1700:  // numeric
        return Type::real;
      case 17:  // bytea
        return Type::blob;
      default:
        return Type::text;
    }
  }
  [[nodiscard]] std::string text(int col) const override {
    return PQgetisnull(result_.get(), row_, col) != 0 ? std::string() : std::string(PQgetvalue(result_.get(), row_, col));
  }
  // Points into the held result: the view dies with reset(), and in a PgCursor also when step()
  // fetches the next batch. Use text() for a value that must last longer.
  [[nodiscard]] std::string_view text_view(int col) const override {
    return PQgetisnull(result_.get(), row_, col) != 0 ? std::string_view() : std::string_view(PQgetvalue(result_.get(), row_, col));
  }
  [[nodiscard]] double real(int col) const override {
    if (PQgetisnull(result_.get(), row_, col) != 0) return 0.0;
    const char* v = PQgetvalue(result_.get(), row_, col);
    // A bool arrives as "t" or "f", which strtod would read as 0 in both cases.
    if (PQftype(result_.get(), col) == 16) return *v == 't' ? 1.0 : 0.0;
    return std::strtod(v, nullptr);
  }
  [[nodiscard]] std::string name(int col) const override { return PQfname(result_.get(), col); }
  // Types outside the list keep their number: a bytea column, 17, gives "TYPE 17".
  [[nodiscard]] std::string declared_type(int col) const override {
    switch (PQftype(result_.get(), col)) {
      case 16:
        return "BOOLEAN";
      case 20:
        return "BIGINT";
      case 21:
        return "SMALLINT";
      case 23:
        return "INTEGER";
      case 25:
        return "TEXT";
      case 700:
        return "REAL";
      case 701:
        return "DOUBLE PRECISION";
      case 1042:
        return "BPCHAR";
      case 1043:
        return "VARCHAR";
      case 1082:
        return "DATE";
      case 1700:
        return "NUMERIC";
      default:
        return fmt::format("TYPE {}", PQftype(result_.get(), col));
    }
  }
  [[nodiscard]] std::int64_t integer(int col) const override {
    if (PQgetisnull(result_.get(), row_, col) != 0) return 0;
    const char* v = PQgetvalue(result_.get(), row_, col);
    if (PQftype(result_.get(), col) == 16) return *v == 't' ? 1 : 0;
    // Floating and numeric texts can hold a fraction or an exponent. "12.75" becomes 12, and
    // "1e+15" becomes 1000000000000000, where strtoll would stop at the e and give 1.
    if (type(col) == Type::real) return static_cast<std::int64_t>(std::strtod(v, nullptr));
    return std::strtoll(v, nullptr, 10);
  }

 protected:
  // The pointers lead into params_, so they hold only until the next bind or reset(). An empty
  // optional becomes nullptr, which is sent as NULL.
  [[nodiscard]] std::vector<const char*> values() const {
    std::vector<const char*> out;
    out.reserve(params_.size());
    for (const auto& p : params_) out.push_back(p ? p->c_str() : nullptr);
    return out;
  }

  Connection& conn_;
  std::string sql_;
  Result result_;
  int row_ = -1;

 private:
  // Grows the list on demand: binding ?3 first makes three slots, and ?1 and ?2 stay NULL until
  // bound. The index must be at least 1.
  std::optional<std::string>& slot(int index) {
    const auto i = static_cast<std::size_t>(index - 1);
    if (params_.size() <= i) params_.resize(i + 1);
    return params_[i];
  }

  std::vector<std::optional<std::string>> params_;
  std::int64_t changes_ = 0;
};

// A query's rows through a cursor of the transaction, a batch at a time. The
// cursor sees the rows as they were when it was declared. It is not closed:
// a cursor declared in a savepoint that was rolled back is gone already, and
// closing it would fail the transaction; the transaction's end closes it.
class PgCursor final : public PgPrepared {
 public:
  using PgPrepared::PgPrepared;

  // The first call declares the cursor with the bound parameters and fetches a batch. Later ones
  // fetch again only when the current batch is used up and was full, since a short batch means the
  // end. With 4500 rows the batches are 2000, 2000 and 500; with 4000 a third, empty fetch is what
  // reveals the end.
  bool step() override {
    if (!declared_) {
      // Shared by all cursors of the process. As cursors stay open until the transaction ends, a
      // statement that is reset and stepped again needs a fresh name, or DECLARE would fail on the
      // old one.
      static std::atomic<std::int64_t> cursors = 0;
      name_ = fmt::format("pgdta_rows_{}", ++cursors);
      conn_.check(conn_.exec(fmt::format("DECLARE {} NO SCROLL CURSOR FOR {}", name_, sql_), values()));
      declared_ = true;
      fetch();
    } else if (row_ + 1 >= PQntuples(result_.get()) && PQntuples(result_.get()) == kBatch) {
      fetch();
    }
    ++row_;
    return row_ < PQntuples(result_.get());
  }
  void reset() override {
    PgPrepared::reset();
    // The next step() then declares a new cursor, which sees the rows as they are at that time.
    declared_ = false;
  }

 private:
  // Used both in FETCH and in step()'s test for a full batch; the two must agree or rows would be
  // lost.
  static constexpr int kBatch = 2000;

  void fetch() {
    // Replaces the previous batch, so memory holds one batch however long the result is.
    result_ = conn_.exec(fmt::format("FETCH FORWARD {} FROM {}", kBatch, name_));
    conn_.check(result_);
    row_ = -1;
  }

  std::string name_;
  bool declared_ = false;
};

// Starts each line with a line break, so the result can follow a colon directly in a message; no
// lines give an empty string.
std::string listed(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

class PgDatabase final : public Database {
 public:
  // Order matters: the search path is set first, then the server is asked which schema that leads
  // to. Setting a path to a schema that does not exist succeeds, so only the second query shows
  // whether it is there.
  PgDatabase(const std::string& uri, const OpenOptions& options) : conninfo_(uri), conn_(uri) {
    busy_ms_ = options.busy_ms;
    if (!options.schema.empty()) {
      if (auto problem = schema_name_problem(options.schema, longest_name())) {
        throw Error(Error::Kind::other, fmt::format("{}: {}", conn_.name(), *problem));
      }
      conn_.check(conn_.exec(fmt::format("SET search_path = {}", quote_name(options.schema))), "choosing the schema");
    }
    Result r = conn_.exec("SELECT current_schema(), current_setting('search_path'), current_user");
    conn_.check(r);
    // current_schema() is NULL when no schema of the path can be used. That is an error except
    // when creating with a schema given by name, where the schema is noted for begin_write() to
    // make.
    if (PQgetisnull(r.get(), 0, 0) == 0) {
      schema_ = PQgetvalue(r.get(), 0, 0);
    } else if (options.mode == Mode::create && !options.schema.empty()) {
      // Made in the transaction that makes the tables, so that a failure
      // leaves no empty schema behind.
      schema_ = options.schema;
      schema_to_create_ = true;
    } else {
      throw Error(Error::Kind::missing, fmt::format("{}: {}; create it with 'pgdta init --db URI --schema NAME'",
                                                    conn_.name(), no_schema(PQgetvalue(r.get(), 0, 1),
                                                                            PQgetvalue(r.get(), 0, 2))));
    }
    // Checks the name also when it came from the server's own search path and not from the
    // options, which the first check did not cover.
    if (options.mode == Mode::create) {
      if (auto problem = schema_name_problem(schema_, longest_name())) {
        throw Error(Error::Kind::other, fmt::format("{}: {}", conn_.name(), *problem));
      }
    }
    name_ = fmt::format("{}, schema '{}'", conn_.name(), schema_);
  }

  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] bool server() const override { return true; }
  [[nodiscard]] std::string init_hint() const override {
    // The hint is meant to be pasted into a shell, hence the quoting of an unusual schema name.
    return schema_ == "public" ? "pgdta init --db URI"
                               : fmt::format("pgdta init --db URI --schema {}", shell_word(schema_));
  }

  store::Stmt prepare(std::string_view sql) override { return store::Stmt(std::make_unique<PgPrepared>(conn_, sql)); }
  store::Stmt prepare_stream(std::string_view sql) override {
    return store::Stmt(std::make_unique<PgCursor>(conn_, sql));
  }
  void exec(std::string_view sql) override { conn_.check(conn_.exec(sql)); }

  // Opens the transaction, makes the schema if the constructor found it lacking, then takes the
  // lock. On an Error the transaction is rolled back before the error goes on, so the connection
  // is usable again; a busy error is reworded with the name and the time waited.
  void begin_write() override {
    const int busy_ms = busy_ms_;
    conn_.check(conn_.exec("BEGIN"));
    try {
      if (schema_to_create_) {
        conn_.check(conn_.exec(fmt::format("CREATE SCHEMA IF NOT EXISTS {}", quote_name(schema_))),
                    "creating the schema");
      }
      // Zero must not reach the other branch: a lock_timeout of 0 turns the limit off, and the
      // program would wait without end. This branch asks for the lock once and gives up if the
      // answer is not "t".
      if (busy_ms <= 0) {
        Result r = conn_.exec(sql::kTryLock);
        conn_.check(r);
        if (*PQgetvalue(r.get(), 0, 0) != 't') throw Error(Error::Kind::busy, "another program is writing to it");
      } else {
        // The timeout is in milliseconds and is put back right after the lock is taken, so that it
        // does not cut short other lock waits later in the transaction.
        conn_.check(conn_.exec(fmt::format("SET LOCAL lock_timeout = {}; {}; SET LOCAL lock_timeout TO DEFAULT",
                                           busy_ms, sql::kLock)));
      }
    } catch (const Error& e) {
      rollback();
      if (e.busy()) {
        throw Error(Error::Kind::busy,
                    fmt::format("{} is locked: another program is settling or closing it (waited {} ms)", name_,
                                busy_ms));
      }
      throw;
    }
  }
  // SET LOCAL lasts until the transaction ends, so it has to follow the statement that opens it.
  void begin_read() override { conn_.check(conn_.exec(fmt::format("{}; SET LOCAL jit = off", sql::kReadOnly))); }
  void commit() override {
    conn_.check(conn_.exec("COMMIT"), "committing");
    // Cleared only once the commit has succeeded. After a rollback the schema is gone again, and
    // the next begin_write() must still create it.
    schema_to_create_ = false;
  }
  void rollback() noexcept override { conn_.exec("ROLLBACK"); }
  // The advisory lock begin_write took is all a commit waits for. A run has
  // just added a period's postings and results: planned on statistics from
  // before them, the close that follows would join every result with every
  // posting of the run (minutes on 100 000 loans) until autovacuum analyzes
  // the tables. ANALYZE counts the transaction's own rows and samples a
  // bounded number of them.
  void ready_to_commit() override { conn_.check(conn_.exec("ANALYZE TAB_N, RESULT")); }

  // Lasts for the current transaction only, so call it after that has begun.
  void without_query_compilation() override { conn_.check(conn_.exec("SET LOCAL jit = off")); }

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
  [[nodiscard]] std::string_view entry_order() const override { return "ENTRY"; }
  // Gives a parameter a type where its place in the statement does not settle one. The ?n form is
  // kept because prepare() renumbers it: for n = 2 and Kind::integer, "CAST(?2 AS bigint)" is sent
  // as "CAST($2 AS bigint)".
  [[nodiscard]] std::string parameter_as(int n, Kind kind) const override {
    switch (kind) {
      case Kind::integer:
        return fmt::format("CAST(?{} AS bigint)", n);
      case Kind::real:
        return fmt::format("CAST(?{} AS double precision)", n);
      case Kind::text:
        break;
    }
    return fmt::format("CAST(?{} AS text)", n);
  }
  [[nodiscard]] std::string now_text() const override { return sql::kNow; }
  bool table_exists(std::string_view table) override {
    // libpq wants a terminated string, which a string_view need not be; the copy must live until
    // exec returns.
    const std::string t(table);
    Result r = conn_.exec(sql::kTableExists, {t.c_str()});
    conn_.check(r);
    return PQntuples(r.get()) > 0;
  }

  // No row gives a default Relation. The last field is forced to false for a view, whatever the
  // query says in its second column.
  Relation relation(std::string_view name) override {
    const std::string n(name);
    Result r = conn_.exec(sql::kRelation, {n.c_str()});
    conn_.check(r);
    if (PQntuples(r.get()) == 0) return {};
    const bool view = *PQgetvalue(r.get(), 0, 0) == 't';
    return {true, view, !view && *PQgetvalue(r.get(), 0, 1) == 't'};
  }
  std::vector<ColumnInfo> columns_of(std::string_view table) override {
    const std::string t(table);
    Result r = conn_.exec(sql::kColumnsOf, {t.c_str()});
    conn_.check(r, "reading the table's columns");
    const Table* known = find_table(table);
    std::vector<ColumnInfo> columns;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      ColumnInfo c;
      c.name = PQgetvalue(r.get(), i, 0);
      // Has to come before the respelling below, while the name is still in the server's lower
      // case.
      if (known != nullptr && std::string_view(known->name) == "MNDC" && c.name == "entry") continue;
      // The server folds unquoted names to lower case; the layout's spelling is the one shown.
      if (known != nullptr) {
        for (const Column& k : known->columns) {
          if (host::upper(k.name) == host::upper(c.name)) c.name = k.name;
        }
      }
      if (PQgetisnull(r.get(), i, 1) == 0) c.default_sql = PQgetvalue(r.get(), i, 1);
      c.key = std::atoi(PQgetvalue(r.get(), i, 2));
      columns.push_back(std::move(c));
    }
    return columns;
  }
  // The columns are typed: a value is NULL or of its column's type.
  [[nodiscard]] std::string blob_or_nul(const std::vector<std::string>& /*columns*/) const override {
    return "FALSE";
  }
  // Puts the expression into the CASE four times, so it should be cheap and give the same value
  // each time. NULL is tested first because pg_typeof gives the declared type even for a NULL.
  [[nodiscard]] std::string type_of(std::string_view expr) const override {
    return fmt::format(
        "CASE WHEN ({0}) IS NULL THEN 'null' WHEN pg_typeof({0}) IN ('bigint'::regtype, 'integer', 'smallint') "
        "THEN 'integer' WHEN pg_typeof({0}) IN ('double precision'::regtype, 'real', 'numeric') THEN 'real' "
        "WHEN pg_typeof({0}) = 'bytea'::regtype THEN 'blob' ELSE 'text' END",
        expr);
  }
  [[nodiscard]] std::string_view unbooked_amount() const override { return sql::kUnbooked; }
  std::vector<std::string> damage(int /*limit*/) override { return {}; }
  std::vector<std::string> damage_in(const std::vector<std::string>& /*tables*/, int /*limit*/) override { return {}; }

  // Makes, upgrades or refuses the tables in one transaction, committed only after
  // require_same_layout() has found nothing wrong. Tables without a version, and versions below 2,
  // end in the last refusal, because an empty optional differs from any number.
  void create_layout() override {
    Transaction tx(*this);
    const std::optional<int> version = layout_version();
    if (!version && !any_table()) {
      // The tables of version 4, then every later step.
      exec(sql::kTables);
      // any_table() passes over MNDC, so a schema counted as empty may already hold one, which is
      // then kept.
      if (!table_exists("MNDC")) exec(sql::kMndc);
      exec("INSERT INTO PGDTA_LAYOUT VALUES (4)");
      exec(sql::kStep4To5);
      exec(sql::kStep5To6);
      exec(sql::kStep6To7);
      exec(sql::kStep7To8);
      exec(sql::kStep8To9);
    } else if (version && *version > kLayoutVersion) {
      throw Error(Error::Kind::layout, fmt::format("{} has layout version {}, made by a newer pgdta; this one knows "
                                                   "up to version {}",
                                                   name_, *version, kLayoutVersion));
    } else if (version && *version >= 2 && *version <= 8) {
      // Each test looks at the version found at the start, so the steps run in order from there:
      // version 6 skips the first four tests and runs 6 to 7, 7 to 8 and 8 to 9.
      if (version == 2) exec(sql::kStep2To3);
      if (version <= 3) {
        exec(sql::kStep3To4);
        exec(kPlaceLoans);
      }
      if (version <= 4) exec(sql::kStep4To5);
      if (version <= 5) exec(sql::kStep5To6);
      if (version <= 6) exec(sql::kStep6To7);
      if (version <= 7) exec(sql::kStep7To8);
      exec(sql::kStep8To9);
    } else if (version != kLayoutVersion) {
      throw Error(Error::Kind::layout,
                  fmt::format("{} holds tables of another layout, which pgdta cannot bring up to date:{}\nCreate the "
                              "tables in another schema ('pgdta init --db URI --schema NAME') and copy the rows into "
                              "them",
                              name_, listed(differences())));
    }
    // Reached by new, upgraded and already current layouts alike, so running create_layout() again
    // also renews these.
    exec(sql::indexes());
    exec(rebuild_closed_capital());
    require_same_layout();
    tx.commit();
  }

  // Changes nothing, and tells apart four cases for the message: foreign tables, no tables, an
  // older layout and a newer one. Only a matching version goes on to the comparison of columns.
  void require_layout() override {
    const std::optional<int> version = layout_version();
    if (!version) {
      throw Error(Error::Kind::layout, any_table() ? fmt::format("{} holds tables that pgdta did not make:{}", name_,
                                                                 listed(differences()))
                                                   : fmt::format("{} has no tables: create them with '{}'", name_,
                                                                 init_hint()));
    }
    if (*version != kLayoutVersion) {
      throw Error(Error::Kind::layout,
                  *version < kLayoutVersion
                      ? fmt::format("{} has layout version {}, older than this pgdta's {}: bring it up to date with "
                                    "'{}'",
                                    name_, *version, kLayoutVersion, init_hint())
                      : fmt::format("{} has layout version {}, made by a newer pgdta; this one knows up to version {}",
                                    name_, *version, kLayoutVersion));
    }
    require_same_layout();
  }

  std::unique_ptr<RowWriter> writer(std::string_view table, const std::vector<std::string>& columns) override {
    return std::make_unique<CopyWriter>(conn_, table, columns);
  }
  // Call it inside the run's transaction: PgStore exports that transaction's snapshot, which other
  // connections can use only while it is open. The connection string goes along for its second
  // connection.
  std::unique_ptr<RunStore> run_store() override { return std::make_unique<PgStore>(conn_, conninfo_, schema_); }
  void continue_numbering() override { exec(sql::kContinueNumbering); }
  void drop_tables() override {
    // CASCADE also drops what depends on the tables, such as views over them.
    exec(fmt::format("DROP TABLE IF EXISTS {}, MNDC CASCADE", sql::kTableNames));
  }

 private:
  // In bytes, as the server was built.
  std::size_t longest_name() {
    Result r = conn_.exec("SHOW max_identifier_length");
    conn_.check(r);
    const long n = std::strtol(PQgetvalue(r.get(), 0, 0), nullptr, 10);
    return n > 0 ? static_cast<std::size_t>(n) : kLongestName;
  }

  // What is wrong with the search path that names no schema there is.
  static std::string no_schema(std::string_view search_path, std::string_view user) {
    // With the path "$user", public and the user ana, the text is "there is no schema 'ana' or
    // 'public' (of the search_path)".
    const std::vector<std::string> names = search_path_names(search_path, user);
    if (names.empty()) return "its search_path names no schema";
    std::string list;
    for (const std::string& n : names) list += fmt::format("{}'{}'", list.empty() ? "" : " or ", n);
    return fmt::format("there is no schema {} (of the search_path)", list);
  }

  // The name as one word of a shell command.
  static std::string shell_word(const std::string& name) {
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (plain) return name;
    std::string out = "'";
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  std::optional<int> layout_version() {
    // Asking a table that does not exist would be an error and would fail the transaction around
    // it, so its presence is checked first.
    if (!table_exists("PGDTA_LAYOUT")) return std::nullopt;
    Result r = conn_.exec("SELECT max(VERSION) FROM PGDTA_LAYOUT");
    conn_.check(r);
    // A version table without rows counts as version 0, not as no version, so create_layout()
    // refuses it and does not treat the schema as new.
    if (PQgetisnull(r.get(), 0, 0) != 0) return 0;
    return std::atoi(PQgetvalue(r.get(), 0, 0));
  }

  // MNDC does not count: a schema that holds only that table is still open to a fresh layout.
  bool any_table() {
    for (const Table& t : layout()) {
      if (std::string_view(t.name) != "MNDC" && table_exists(t.name)) return true;
    }
    return false;
  }

  // What differs between the schema's tables and the layout, one line each.
  std::vector<std::string> differences() {
    struct Found {
      std::string type;
      bool key = false;
    };
    // Every page and command asks this first: the columns and which
    // relations are views, in one query.
    std::map<std::string, std::map<std::string, Found>> found;
    std::set<std::string> views;
    Result r = conn_.exec(sql::kColumns);
    conn_.check(r, "reading the tables' columns");
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      // The columns of the query are table, column, type, whether it is in the primary key, and
      // whether the relation is a view. The lookups below use the layout's table name as it stands
      // and the column name in upper case, so the query must return them so.
      found[PQgetvalue(r.get(), i, 0)][PQgetvalue(r.get(), i, 1)] = {PQgetvalue(r.get(), i, 2),
                                                                     *PQgetvalue(r.get(), i, 3) == 't'};
      if (*PQgetvalue(r.get(), i, 4) == 't') views.insert(PQgetvalue(r.get(), i, 0));
    }
    std::vector<std::string> out;
    for (const Table& t : layout()) {
      // MNDC is the module's: its own requests find what is wrong with it.
      if (std::string_view(t.name) == "MNDC") continue;
      const auto table = found.find(fmt::format("{}", t.name));
      if (table == found.end()) {
        out.push_back(fmt::format("there is no table {}", t.name));
        continue;
      }
      // A view gets this one line; its columns are not compared, as a view has no primary key to
      // check.
      if (views.contains(table->first)) {
        out.push_back(view_message(t.name));
        continue;
      }
      for (const Column& c : t.columns) {
        std::string upper_name(c.name);
        for (char& ch : upper_name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const auto column = table->second.find(upper_name);
        if (column == table->second.end()) {
          out.push_back(fmt::format("table {} has no column {}", t.name, c.name));
          continue;
        }
        // Only a lack is reported: additional columns, or a wider primary key, pass.
        if (c.key && !column->second.key) {
          out.push_back(fmt::format("table {}: column {} is not part of its primary key, so duplicate rows are "
                                    "possible",
                                    t.name, c.name));
        }
        // Comparisons of bpchar ignore trailing blanks, so 'A' equals 'A  '; with text or varchar
        // they differ, and keys padded in one table would miss their match in another.
        if (c.rtrim && column->second.type != "bpchar") {
          out.push_back(fmt::format("table {}: column {} compares trailing blanks (type {}, not bpchar)", t.name,
                                    c.name, column->second.type));
        }
      }
    }
    // Asks only whether it is there, not what columns it has.
    if (!found.contains(kClosedCapitalTable)) out.push_back(fmt::format("there is no table {}", kClosedCapitalTable));
    return out;
  }

  void require_same_layout() {
    const std::vector<std::string> wrong = differences();
    if (!wrong.empty()) {
      throw Error(Error::Kind::layout, fmt::format("{} does not have the layout pgdta needs:{}\nCreate the tables in "
                                                   "another schema ('pgdta init --db URI --schema NAME') and copy "
                                                   "the rows into them",
                                                   name_, listed(wrong)));
    }
  }

  // Kept after connecting because run_store() hands it on for another connection.
  std::string conninfo_;
  Connection conn_;
  std::string schema_;
  std::string name_;
  // Replaced by the options in the constructor; zero or less means not waiting for the lock at
  // all.
  int busy_ms_ = 5000;
  // Set by the constructor when the named schema is not there, acted on by each begin_write(),
  // cleared by commit().
  bool schema_to_create_ = false;
};

}  // namespace

// Returns only once connected and with a schema chosen; otherwise the constructor's Error reaches
// the caller.
std::unique_ptr<Database> connect(const std::string& uri, const OpenOptions& options) {
  return std::make_unique<PgDatabase>(uri, options);
}

}  // namespace store::postgres
