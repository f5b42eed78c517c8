#include "layout.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "store/balance.hpp"
#include "store/layout.hpp"
#include "store/money.hpp"
#include "store/sqlite/sql.hpp"

namespace store::sqlite {
namespace {

using namespace sql;

// The tables this program checks; MNDC is the module's, and its own checks
// look at it.
std::vector<const Table*> program_tables() {
  std::vector<const Table*> out;
  for (const Table& t : layout()) {
    if (std::string_view(t.name) != "MNDC") out.push_back(&t);
  }
  return out;
}

int user_version(Db& db) {
  Stmt s = db.prepare("PRAGMA user_version");
  return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

bool has_column(Db& db, const char* table, const char* column) {
  return sqlite3_table_column_metadata(db.handle(), nullptr, table, column, nullptr, nullptr, nullptr, nullptr,
                                       nullptr) == SQLITE_OK;
}

bool any_table(Db& db) {
  for (const Table* t : program_tables()) {
    if (db.table_exists(t->name)) return true;
  }
  return false;
}

// The tables of version 2, and MNDC unless it is there already.
void create_tables(Db& db) {
  db.exec(kTablesVersion2);
  if (!db.table_exists("MNDC")) db.exec(kMndcTable);
}

bool is_view(Db& db, const char* name) {
  Stmt kind = db.prepare(kRelation);
  kind.bind(1, name);
  return kind.step() && kind.text(0) == "view";
}

// What differs between the database and the layout, one line each.
std::vector<std::string> differences(Db& db) {
  std::vector<std::string> out;
  for (const Table* table : program_tables()) {
    const Table& t = *table;
    if (!db.table_exists(t.name)) {
      out.push_back(is_view(db, t.name) ? view_message(t.name) : fmt::format("there is no table {}", t.name));
      continue;
    }
    for (const Column& c : t.columns) {
      const char* collation = nullptr;
      int primary = 0;
      if (sqlite3_table_column_metadata(db.handle(), nullptr, t.name, c.name, nullptr, &collation, nullptr, &primary,
                                        nullptr) != SQLITE_OK) {
        out.push_back(fmt::format("table {} has no column {}", t.name, c.name));
        continue;
      }
      if (c.key && primary == 0) {
        out.push_back(fmt::format("table {}: column {} is not part of its primary key, so duplicate rows are "
                                  "possible",
                                  t.name, c.name));
      }
      if (c.rtrim && (collation == nullptr || std::string_view(collation) != "RTRIM")) {
        out.push_back(fmt::format("table {}: column {} compares trailing blanks (collation {}, not RTRIM)", t.name,
                                  c.name, collation != nullptr ? collation : "BINARY"));
      }
    }
  }
  if (!db.table_exists(kClosedCapitalTable)) out.push_back(fmt::format("there is no table {}", kClosedCapitalTable));
  return out;
}

std::string listed(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

void book_function(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_result_double(context, book(sqlite3_value_double(argv[0]), sqlite3_value_int(argv[1])));
}




// The tables later versions added: the first layout had none of them.
bool added_after_version_2(std::string_view table) {
  return table == "EVT" || table == "DEDUCTIBLE" || table == "SHORTFALL";
}

// The first layout had every table but those added after version 2.
bool is_first_layout(Db& db) {
  for (const Table* t : program_tables()) {
    if (added_after_version_2(t->name) == db.table_exists(t->name)) return false;
  }
  return !has_column(db, "TAB_N", "BOOKED") && !has_column(db, "RESULT", "BALANCE");
}

// Rolls back unless committed.
struct Rollback {
  explicit Rollback(Db& d) : db(d) {}
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;
  ~Rollback() {
    if (!committed) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Db& db;
  bool committed = false;
};

}  // namespace

void create_layout(Db& db) {
  db.exec("BEGIN IMMEDIATE");
  Rollback tx(db);
  int version = user_version(db);
  if (version > kLayoutVersion) {
    throw Error(Error::Kind::layout, fmt::format("{} has layout version {}, made by a newer pgdta; this one knows up to "
                                               "version {}",
                                               db.path(), version, kLayoutVersion));
  }
  if (version == 0 && !any_table(db)) {
    create_tables(db);
    version = 2;
  } else if (version == 0 && is_first_layout(db)) {
    sqlite3_create_function(db.handle(), "pgdta_book", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            book_function, nullptr, nullptr);
    db.exec(kFromFirstLayout);
    // MNDC is rebuilt apart, keeping its rowids and so its rows' order.
    const bool had_mndc = db.table_exists("MNDC");
    if (had_mndc) db.exec(kSetMndcAside);
    create_tables(db);
    if (had_mndc) db.exec(kMndcBack);
    db.exec(kCopyFirstLayout);
    version = 2;
  } else if (version < 2 || version > kLayoutVersion) {
    throw Error(Error::Kind::layout,
                  fmt::format("{} holds tables of another layout, which pgdta cannot bring up to date:{}\nCreate a "
                              "new database with 'pgdta init --db NEWFILE' and copy the rows into it",
                              db.path(), listed(differences(db))));
  }
  if (version == 2) db.exec(kStep2To3);
  if (version <= 3) {
    db.exec(kStep3To4);
    db.exec(kPlaceLoans);
  }
  if (version <= 4) db.exec(kStep4To5);
  if (version <= 5) db.exec(kStep5To6);
  if (version <= 6) db.exec(kStep6To7);
  if (version <= 7) db.exec(kStep7To8);
  if (version <= 8) db.exec(kStep8To9);
  // MNDC is the module's: made again when it is missing, and indexed unless
  // it is a view (over a table of rates, say).
  if (!db.table_exists("MNDC") && !is_view(db, "MNDC")) db.exec(kMndcTable);
  if (!is_view(db, "MNDC")) db.exec(kMndcIndex);
  db.exec(indexes().c_str());
  db.exec(rebuild_closed_capital().c_str());
  const std::vector<std::string> wrong = differences(db);
  if (!wrong.empty()) {
    throw Error(Error::Kind::layout, fmt::format("{} does not have the layout pgdta needs:{}\nCreate a new database "
                                               "with 'pgdta init --db NEWFILE' and copy the rows into it",
                                               db.path(), listed(wrong)));
  }
  db.exec(fmt::format("PRAGMA user_version = {}", kLayoutVersion).c_str());
  stop_if_interrupted();
  db.exec("COMMIT");
  tx.committed = true;
}

void require_layout(Db& db) {
  const int version = user_version(db);
  if (version != kLayoutVersion) {
    if (version == 0 && !any_table(db)) {
      throw Error(Error::Kind::layout, fmt::format("{} has no tables: create them with 'pgdta init --db {}'", db.path(),
                                                 db.path()));
    }
    throw Error(Error::Kind::layout,
                  version < kLayoutVersion
                      ? fmt::format("{} has layout version {}, older than this pgdta's {}: bring it up to date with "
                                    "'pgdta init --db {}'",
                                    db.path(), version, kLayoutVersion, db.path())
                      : fmt::format("{} has layout version {}, made by a newer pgdta; this one knows up to version {}",
                                    db.path(), version, kLayoutVersion));
  }
  const std::vector<std::string> wrong = differences(db);
  if (!wrong.empty()) {
    throw Error(Error::Kind::layout, fmt::format("{} does not have the layout pgdta needs:{}\nCreate a new database "
                                               "with 'pgdta init --db NEWFILE' and copy the rows into it",
                                               db.path(), listed(wrong)));
  }
}

}  // namespace store::sqlite
