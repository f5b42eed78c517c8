/*
 * Creates the database's tables, brings older layouts up to date and checks that a database has
 * the layout the program expects. create_schema works in one transaction: it sorts the database by
 * version number and tables, gets it to the shape of version 2, applies the step to version 3,
 * adds the indexes, and stamps the version only once differences finds nothing wrong.
 * require_schema makes the same comparison but changes nothing. The tables are described twice, in
 * the SQL and in layout(), so a column added to one has to be added to the other.
 */
#include "schema.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "exit_status.hpp"
#include "money.hpp"

namespace app {
namespace {

using host::sqlite::Db;
using host::sqlite::Stmt;

// Dates are ISO text; NULL or '' is no date. Keys and codes compare without
// trailing blanks (RTRIM), as every text of the payroll does. These are the
// tables of version 2; a new database is made as one of version 2 and then
// taken through every later step, so that each step is the one every
// database goes through.
constexpr const char* kTablesVersion2 = R"sql(
CREATE TABLE CMP (
  ID TEXT COLLATE RTRIM NOT NULL PRIMARY KEY,
  Cpto_k TEXT COLLATE RTRIM DEFAULT '', Cpto_i TEXT COLLATE RTRIM DEFAULT '',
  TASA REAL DEFAULT 0, TIPO_TASA TEXT COLLATE RTRIM DEFAULT '',
  USA_TASA_ADIC TEXT COLLATE RTRIM DEFAULT '', TASA_ADIC REAL DEFAULT 0,
  MONEDAINT TEXT COLLATE RTRIM DEFAULT '');
CREATE TABLE TNM (
  ID TEXT COLLATE RTRIM NOT NULL PRIMARY KEY,
  DIAS_PERIODO REAL DEFAULT 0);
CREATE TABLE CPR (
  ID TEXT COLLATE RTRIM NOT NULL PRIMARY KEY,
  TNM_ID TEXT COLLATE RTRIM,
  F_Fin TEXT);
CREATE TABLE MSP (
  N_PRESTAMO TEXT COLLATE RTRIM NOT NULL PRIMARY KEY,
  EMPLEADO TEXT COLLATE RTRIM DEFAULT '',
  CMP_ID TEXT COLLATE RTRIM,
  MONTO REAL DEFAULT 0,
  F_INICIO TEXT,
  Plazo INTEGER DEFAULT 0, Amortizacion INTEGER DEFAULT 0,
  TASA REAL DEFAULT 0,
  PLAZO_DEDUC INTEGER DEFAULT 0,
  F_ULT_DSCTO TEXT,
  CUOTA REAL DEFAULT 0);
CREATE TABLE MNDC (
  FECHA TEXT,
  VALOR REAL,
  ORIGEN TEXT COLLATE RTRIM);
CREATE TABLE SETTING (
  NAME TEXT COLLATE RTRIM NOT NULL,
  CONCEPT TEXT COLLATE RTRIM NOT NULL DEFAULT '',
  VALUE TEXT,
  PRIMARY KEY (NAME, CONCEPT));
CREATE TABLE RUN (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  CPR_ID TEXT COLLATE RTRIM NOT NULL,
  RUN_TYPE TEXT NOT NULL DEFAULT '',
  F_ID TEXT,
  CLOSED INTEGER NOT NULL DEFAULT 0,
  SETTLED_AT TEXT DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')));
CREATE TABLE TAB_N (
  RUN_ID INTEGER NOT NULL,
  SEQ INTEGER NOT NULL,
  N_PRESTAMO TEXT COLLATE RTRIM NOT NULL,
  CODIGO TEXT, VALOR REAL, AUX_CODIGO TEXT, AUX_VALOR REAL,
  BOOKED REAL,
  ROLE TEXT,
  PRIMARY KEY (RUN_ID, SEQ));
CREATE TABLE RRU (
  RUN_ID INTEGER NOT NULL,
  SEQ INTEGER NOT NULL,
  N_PRESTAMO TEXT COLLATE RTRIM NOT NULL,
  LINEA TEXT,
  PRIMARY KEY (RUN_ID, SEQ));
CREATE TABLE RESULT (
  RUN_ID INTEGER NOT NULL,
  N_PRESTAMO TEXT COLLATE RTRIM NOT NULL,
  CUOTA REAL, TASA REAL,
  REWRITTEN INTEGER NOT NULL DEFAULT 0,
  NUMERO INTEGER,
  DUE INTEGER,
  INTERES REAL DEFAULT 0, CAPITAL REAL DEFAULT 0,
  PREV_CUOTA REAL, PREV_TASA REAL,
  BALANCE REAL,
  PRIMARY KEY (RUN_ID, N_PRESTAMO));
)sql";

// Version 3: when a run was closed, and each loan's last deduction before
// the close, which reopening the run puts back.
constexpr const char* kStep2To3 = R"sql(
ALTER TABLE RUN ADD COLUMN CLOSED_AT TEXT;
ALTER TABLE RESULT ADD COLUMN PREV_F_ULT_DSCTO TEXT;
)sql";

// Ties of the same currency and date stay in the order they were entered:
// the index's last key is the rowid.
constexpr const char* kIndexes = R"sql(
CREATE INDEX IF NOT EXISTS MSP_EMPLEADO ON MSP (EMPLEADO, N_PRESTAMO);
CREATE INDEX IF NOT EXISTS MNDC_ORIGEN_FECHA ON MNDC (ORIGEN, FECHA);
CREATE INDEX IF NOT EXISTS RUN_CPR ON RUN (CPR_ID);
CREATE INDEX IF NOT EXISTS TAB_N_LOAN ON TAB_N (N_PRESTAMO, RUN_ID);
)sql";

// The flags are demands in one direction only: false asks for nothing, so a column that is in the
// primary key, or compares as RTRIM, without its flag set is still accepted.
struct Column {
  const char* name;
  bool key;        // part of the primary key
  bool rtrim;      // compares without trailing blanks
};
struct Table {
  const char* name;
  std::vector<Column> columns;
};

// The layout the program reads and writes. MNDC is the module's: its own
// checks look at it.
const std::vector<Table>& layout() {
  // Built on the first call and shared by later ones. It describes version 3, with CLOSED_AT and
  // PREV_F_ULT_DSCTO, so a version 2 database differs from it until kStep2To3 has run.
  static const std::vector<Table> tables = {
      {"CMP",
       {{"ID", true, true}, {"Cpto_k", false, true}, {"Cpto_i", false, true}, {"TASA", false, false},
        {"TIPO_TASA", false, true}, {"USA_TASA_ADIC", false, true}, {"TASA_ADIC", false, false},
        {"MONEDAINT", false, true}}},
      {"TNM", {{"ID", true, true}, {"DIAS_PERIODO", false, false}}},
      {"CPR", {{"ID", true, true}, {"TNM_ID", false, true}, {"F_Fin", false, false}}},
      {"MSP",
       {{"N_PRESTAMO", true, true}, {"EMPLEADO", false, true}, {"CMP_ID", false, true}, {"MONTO", false, false},
        {"F_INICIO", false, false}, {"Plazo", false, false}, {"Amortizacion", false, false}, {"TASA", false, false},
        {"PLAZO_DEDUC", false, false}, {"F_ULT_DSCTO", false, false}, {"CUOTA", false, false}}},
      {"SETTING", {{"NAME", true, true}, {"CONCEPT", true, true}, {"VALUE", false, false}}},
      {"RUN",
       {{"ID", true, false}, {"CPR_ID", false, true}, {"RUN_TYPE", false, false}, {"F_ID", false, false},
        {"CLOSED", false, false}, {"SETTLED_AT", false, false}, {"CLOSED_AT", false, false}}},
      {"TAB_N",
       {{"RUN_ID", true, false}, {"SEQ", true, false}, {"N_PRESTAMO", false, true}, {"CODIGO", false, false},
        {"VALOR", false, false}, {"AUX_CODIGO", false, false}, {"AUX_VALOR", false, false}, {"BOOKED", false, false},
        {"ROLE", false, false}}},
      {"RRU", {{"RUN_ID", true, false}, {"SEQ", true, false}, {"N_PRESTAMO", false, true}, {"LINEA", false, false}}},
      {"RESULT",
       {{"RUN_ID", true, false}, {"N_PRESTAMO", true, true}, {"CUOTA", false, false}, {"TASA", false, false},
        {"REWRITTEN", false, false}, {"NUMERO", false, false}, {"DUE", false, false}, {"INTERES", false, false},
        {"CAPITAL", false, false}, {"PREV_CUOTA", false, false}, {"PREV_TASA", false, false},
        {"BALANCE", false, false}, {"PREV_F_ULT_DSCTO", false, false}}},
  };
  return tables;
}

// SQLite gives 0 for a database whose version was never set, so 0 alone does not tell an empty
// file from the first layout or from some other program's tables; the callers look at the tables
// as well.
int user_version(Db& db) {
  Stmt s = db.prepare("PRAGMA user_version");
  return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

// False both when the table lacks the column and when there is no such table, since SQLite's
// lookup fails either way. The null database name makes it search every attached database.
bool has_column(Db& db, const char* table, const char* column) {
  return sqlite3_table_column_metadata(db.handle(), nullptr, table, column, nullptr, nullptr, nullptr, nullptr,
                                       nullptr) == SQLITE_OK;
}

// MNDC is not in layout(), so a database that holds nothing but MNDC still counts as having no
// tables, and create_schema then builds the others around it.
bool any_table(Db& db) {
  for (const Table& t : layout()) {
    if (db.table_exists(t.name)) return true;
  }
  return false;
}

// The tables' statements, without MNDC's when it is there already.
std::string tables_to_create(Db& db) {
  std::string tables(kTablesVersion2);
  if (db.table_exists("MNDC")) {
    // The cut runs from MNDC's statement up to SETTING's, so SETTING has to stay directly after
    // MNDC in kTablesVersion2; a table put between the two would be cut out as well.
    const std::size_t mndc = tables.find("CREATE TABLE MNDC");
    tables.erase(mndc, tables.find("CREATE TABLE SETTING") - mndc);
  }
  return tables;
}

// What differs between the database and the layout, one line each.
std::vector<std::string> differences(Db& db) {
  // Gathers the differences instead of stopping at the first. Columns the layout does not name are
  // not reported, nor are declared types, so a database with extra columns passes.
  std::vector<std::string> out;
  for (const Table& t : layout()) {
    if (!db.table_exists(t.name)) {
      out.push_back(fmt::format("there is no table {}", t.name));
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
  return out;
}

std::string listed(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

// Makes book callable from SQL, so that migrated postings are rounded by the program's own
// function and not by SQLite's round.
void book_function(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  // NULL has to be caught first: sqlite3_value_double would turn it into 0, and a posting with no
  // amount would become one of zero.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_result_double(context, book(sqlite3_value_double(argv[0]), sqlite3_value_int(argv[1])));
}

// The first layout had no booked amounts, no roles, no balance in RESULT and
// compared keys with their trailing blanks. Its postings get their roles from
// the order the module posts in (interest, then capital) and the interest
// their run recorded, and are booked to 2 decimals, the default.
constexpr const char* kFromFirstLayout = R"sql(
ALTER TABLE CMP RENAME TO old_CMP; ALTER TABLE TNM RENAME TO old_TNM; ALTER TABLE CPR RENAME TO old_CPR;
ALTER TABLE MSP RENAME TO old_MSP; ALTER TABLE SETTING RENAME TO old_SETTING; ALTER TABLE RUN RENAME TO old_RUN;
ALTER TABLE TAB_N RENAME TO old_TAB_N; ALTER TABLE RRU RENAME TO old_RRU; ALTER TABLE RESULT RENAME TO old_RESULT;
DROP INDEX IF EXISTS MSP_EMPLEADO; DROP INDEX IF EXISTS RUN_CPR; DROP INDEX IF EXISTS TAB_N_LOAN;
DROP INDEX IF EXISTS MNDC_ORIGEN_FECHA;
)sql";

// SELECT * copies by position, so the old tables copied that way must have their columns in the
// new order. RUN keeps its IDs, which RUN_ID in the other tables refers to. Of a loan's two
// postings in a run, SEQ 7 and 8, 7 becomes 'I' and 8 'K'; a lone posting is 'I' if the old RESULT
// has INTERES above 0, else 'K'. TAB_N is filled before RESULT, whose INTERES and CAPITAL are
// summed from its booked amounts, 0 where there are none. BALANCE stays NULL.
constexpr const char* kCopyFirstLayout = R"sql(
INSERT INTO CMP SELECT * FROM old_CMP; INSERT INTO TNM SELECT * FROM old_TNM; INSERT INTO CPR SELECT * FROM old_CPR;
INSERT INTO MSP SELECT * FROM old_MSP; INSERT INTO SETTING SELECT * FROM old_SETTING;
INSERT INTO RUN (ID, CPR_ID, RUN_TYPE, F_ID, CLOSED, SETTLED_AT) SELECT * FROM old_RUN; INSERT INTO RRU SELECT * FROM old_RRU;
INSERT INTO TAB_N (RUN_ID, SEQ, N_PRESTAMO, CODIGO, VALOR, AUX_CODIGO, AUX_VALOR, BOOKED, ROLE)
  SELECT T.RUN_ID, T.SEQ, T.N_PRESTAMO, T.CODIGO, T.VALOR, T.AUX_CODIGO, T.AUX_VALOR, pgdta_book(T.VALOR, 2),
    CASE WHEN (SELECT count(*) FROM old_TAB_N U WHERE U.RUN_ID = T.RUN_ID AND U.N_PRESTAMO = T.N_PRESTAMO) > 1
         THEN CASE WHEN T.SEQ = (SELECT min(SEQ) FROM old_TAB_N U WHERE U.RUN_ID = T.RUN_ID
                                 AND U.N_PRESTAMO = T.N_PRESTAMO) THEN 'I' ELSE 'K' END
         WHEN (SELECT INTERES FROM old_RESULT R WHERE R.RUN_ID = T.RUN_ID AND R.N_PRESTAMO = T.N_PRESTAMO) > 0
         THEN 'I' ELSE 'K' END
  FROM old_TAB_N T;
INSERT INTO RESULT (RUN_ID, N_PRESTAMO, CUOTA, TASA, REWRITTEN, NUMERO, DUE, INTERES, CAPITAL, PREV_CUOTA, PREV_TASA)
  SELECT R.RUN_ID, R.N_PRESTAMO, R.CUOTA, R.TASA, R.REWRITTEN, R.NUMERO, R.DUE,
    COALESCE((SELECT sum(BOOKED) FROM TAB_N T WHERE T.RUN_ID = R.RUN_ID AND T.N_PRESTAMO = R.N_PRESTAMO
              AND T.ROLE = 'I'), 0),
    COALESCE((SELECT sum(BOOKED) FROM TAB_N T WHERE T.RUN_ID = R.RUN_ID AND T.N_PRESTAMO = R.N_PRESTAMO
              AND T.ROLE = 'K'), 0),
    R.PREV_CUOTA, R.PREV_TASA
  FROM old_RESULT R;
DROP TABLE old_CMP; DROP TABLE old_TNM; DROP TABLE old_CPR; DROP TABLE old_MSP; DROP TABLE old_SETTING;
DROP TABLE old_RUN; DROP TABLE old_TAB_N; DROP TABLE old_RRU; DROP TABLE old_RESULT;
)sql";

// MNDC keeps its rows; only ORIGEN's comparison changes.
constexpr const char* kRebuildMndc = R"sql(
ALTER TABLE MNDC RENAME TO old_MNDC;
CREATE TABLE MNDC (FECHA TEXT, VALOR REAL, ORIGEN TEXT COLLATE RTRIM);
INSERT INTO MNDC (rowid, FECHA, VALOR, ORIGEN) SELECT rowid, FECHA, VALOR, ORIGEN FROM old_MNDC;
DROP TABLE old_MNDC;
)sql";

// Both BOOKED and BALANCE have to be absent. At version 0, a database with just one of them, or
// with only some of the tables, is not taken for this layout and create_schema refuses it.
bool is_first_layout(Db& db) {
  for (const Table& t : layout()) {
    if (!db.table_exists(t.name)) return false;
  }
  return !has_column(db, "TAB_N", "BOOKED") && !has_column(db, "RESULT", "BALANCE");
}

}  // namespace

// All steps share the transaction, the version stamp included, so a throw at any point leaves
// without a commit and the database keeps its old tables and version.
void create_schema(Db& db) {
  host::sqlite::Transaction tx(db);
  int version = user_version(db);
  if (version > kSchemaVersion) {
    throw Failure(Exit::bad_input, fmt::format("{} has layout version {}, made by a newer pgdta; this one knows up to "
                                               "version {}",
                                               db.path(), version, kSchemaVersion));
  }
  if (version == 0 && !any_table(db)) {
    db.exec(tables_to_create(db).c_str());
    version = 2;
  } else if (version == 0 && is_first_layout(db)) {
    sqlite3_create_function(db.handle(), "pgdta_book", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            book_function, nullptr, nullptr);
    db.exec(kFromFirstLayout);
    // MNDC is rebuilt apart, keeping its rowids and so its rows' order.
    if (db.table_exists("MNDC")) db.exec(kRebuildMndc);
    // MNDC is already in place if the database had one, so its statement is left out here; if it
    // had none, this creates it.
    db.exec(tables_to_create(db).c_str());
    // Two old keys that differ only in trailing blanks, such as 'A1' and 'A1 ', are one key under
    // RTRIM, so the copy then fails on the primary key and nothing is committed.
    db.exec(kCopyFirstLayout);
    version = 2;
  } else if (version != 2 && version != kSchemaVersion) {
    // Reached by version 1, or by version 0 with tables that are not the first layout. Were
    // kSchemaVersion raised to 4, version 3 would land here too unless the condition lets it
    // through.
    throw Failure(Exit::bad_input,
                  fmt::format("{} holds tables of another layout, which pgdta cannot bring up to date:{}\nCreate a "
                              "new database with 'pgdta init --db NEWFILE' and copy the rows into it",
                              db.path(), listed(differences(db))));
  }
  // Run for version 2 alone: at version 3 the columns are there already, and ADD COLUMN would fail
  // on them. Existing rows get NULL in both.
  if (version == 2) db.exec(kStep2To3);
  db.exec(kIndexes);
  const std::vector<std::string> wrong = differences(db);
  if (!wrong.empty()) {
    throw Failure(Exit::bad_input, fmt::format("{} does not have the layout pgdta needs:{}\nCreate a new database "
                                               "with 'pgdta init --db NEWFILE' and copy the rows into it",
                                               db.path(), listed(wrong)));
  }
  db.exec(fmt::format("PRAGMA user_version = {}", kSchemaVersion).c_str());
  tx.commit();
}

// Reads only. The version decides first, with separate messages for an empty database, an older
// one and a newer one; version 0 with tables present counts as older. At the right version the
// tables are still compared, since they can be altered without the number changing.
void require_schema(Db& db) {
  const int version = user_version(db);
  if (version != kSchemaVersion) {
    if (version == 0 && !any_table(db)) {
      throw Failure(Exit::bad_input, fmt::format("{} has no tables: create them with 'pgdta init --db {}'", db.path(),
                                                 db.path()));
    }
    throw Failure(Exit::bad_input,
                  version < kSchemaVersion
                      ? fmt::format("{} has layout version {}, older than this pgdta's {}: bring it up to date with "
                                    "'pgdta init --db {}'",
                                    db.path(), version, kSchemaVersion, db.path())
                      : fmt::format("{} has layout version {}, made by a newer pgdta; this one knows up to version {}",
                                    db.path(), version, kSchemaVersion));
  }
  const std::vector<std::string> wrong = differences(db);
  if (!wrong.empty()) {
    throw Failure(Exit::bad_input, fmt::format("{} does not have the layout pgdta needs:{}\nCreate a new database "
                                               "with 'pgdta init --db NEWFILE' and copy the rows into it",
                                               db.path(), listed(wrong)));
  }
}

}  // namespace app
