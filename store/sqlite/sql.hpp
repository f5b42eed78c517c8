#pragma once
// Every statement of the SQLite store: the layout, its migration from the
// first layout, and what the module's store runs.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "store/balance.hpp"

namespace store::sqlite::sql {

// Dates are ISO text; NULL or '' is no date. Keys and codes compare without
// trailing blanks (RTRIM), as every text of the payroll does. These are the
// tables of version 2; a new database is made as one of version 2 and then
// taken through every later step, so that each step is the one every
// database goes through.
inline constexpr const char* kTablesVersion2 = R"sql(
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
inline constexpr const char* kStep2To3 = R"sql(
ALTER TABLE RUN ADD COLUMN CLOSED_AT TEXT;
ALTER TABLE RESULT ADD COLUMN PREV_F_ULT_DSCTO TEXT;
)sql";

// Version 4: the payroll type a loan is deducted in, given from the periods
// it was settled in when those are of one type, else the only type of TNM;
// the decimals each run booked with (unknown for the runs before); and
// periods marked skipped, as runs of their own.
inline constexpr const char* kStep3To4 = R"sql(
ALTER TABLE MSP ADD COLUMN TNM_ID TEXT COLLATE RTRIM;
ALTER TABLE RUN ADD COLUMN DECIMALS INTEGER;
ALTER TABLE RUN ADD COLUMN SKIPPED INTEGER NOT NULL DEFAULT 0;
ALTER TABLE RUN ADD COLUMN NOTE TEXT;
)sql";

// A posting's BOOKED that is not an amount within bounds: the partial index
// TAB_N_UNBOOKED holds those postings alone, so that they are found without
// reading the others. The check of posted amounts asks with the same words.
inline constexpr const char* kUnbooked = "NOT (typeof(BOOKED) IN ('integer', 'real') AND abs(BOOKED) < 1e13)";

// Version 5: the events of a loan between payrolls (a hold of a period, a
// write-off), numbered as the runs are, never reusing a removed event's ID.
inline constexpr const char* kStep4To5 = R"sql(
CREATE TABLE EVT (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  N_PRESTAMO TEXT COLLATE RTRIM NOT NULL,
  KIND TEXT NOT NULL,
  F_EVT TEXT,
  CPR_ID TEXT COLLATE RTRIM,
  AMOUNT REAL,
  REASON TEXT,
  RECORDED_AT TEXT,
  RECORDED_BY TEXT);
)sql";

// Version 6: the amount that may be deducted from an employee in a period
// (all the employee's loans of it together), and what a run did not deduct
// of what was due from a loan: its arrears of interest before the run and its
// interest and capital, each due and short.
inline constexpr const char* kStep5To6 = R"sql(
CREATE TABLE DEDUCTIBLE (
  CPR_ID TEXT COLLATE RTRIM NOT NULL,
  EMPLEADO TEXT COLLATE RTRIM NOT NULL,
  AMOUNT REAL,
  PRIMARY KEY (CPR_ID, EMPLEADO));
CREATE TABLE SHORTFALL (
  RUN_ID INTEGER NOT NULL,
  N_PRESTAMO TEXT COLLATE RTRIM NOT NULL,
  ARREARS REAL DEFAULT 0, INTERES REAL DEFAULT 0, CAPITAL REAL DEFAULT 0,
  ARREARS_SHORT REAL DEFAULT 0, INTERES_SHORT REAL DEFAULT 0, CAPITAL_SHORT REAL DEFAULT 0,
  PRIMARY KEY (RUN_ID, N_PRESTAMO));
)sql";

// Version 7: the booked capital of each loan's closed runs, kept
// (store/balance.hpp), computed from the postings there are.
inline constexpr const char* kStep6To7 = R"sql(
CREATE TABLE IF NOT EXISTS CLOSED_CAPITAL (
  N_PRESTAMO TEXT COLLATE RTRIM NOT NULL PRIMARY KEY,
  BOOKED REAL NOT NULL);
)sql";

// Version 8: a top-up's new term, in installments, and the MSP.Plazo it
// replaced, put back when the top-up is removed; who settled and who closed
// each run (the login name, or the web page's user), and the users of the
// web page.
inline constexpr const char* kStep7To8 = R"sql(
ALTER TABLE EVT ADD COLUMN TERM INTEGER;
ALTER TABLE EVT ADD COLUMN PREV_PLAZO INTEGER;
ALTER TABLE RUN ADD COLUMN SETTLED_BY TEXT;
ALTER TABLE RUN ADD COLUMN CLOSED_BY TEXT;
CREATE TABLE PGDTA_USER (
  NAME TEXT NOT NULL PRIMARY KEY,
  ROLE TEXT NOT NULL,
  HASH TEXT NOT NULL,
  CREATED_AT TEXT);
)sql";

// Version 9: the postings' index led by the loan gives way to one led by the
// run (indexes()), so that a run's entries are added at its end.
inline constexpr const char* kStep8To9 = "DROP INDEX IF EXISTS TAB_N_BALANCE";

// Ties of the same currency and date stay in the order they were entered:
// the index's last key is the rowid. TAB_N_RUN_LOAN, the postings by run,
// loan and role, holds all that a loan's readers take of them side by side;
// they find a loan's postings run by run. No index of TAB_N starts with the
// loan: each run would write a page of it per loan, all over the index.
// MNDC's index is apart: MNDC may be a view.
inline constexpr const char* kMndcIndex = "CREATE INDEX IF NOT EXISTS MNDC_ORIGEN_FECHA ON MNDC (ORIGEN, FECHA)";
inline std::string indexes() {
  return fmt::format(R"sql(
CREATE INDEX IF NOT EXISTS MSP_EMPLEADO ON MSP (EMPLEADO, N_PRESTAMO);
CREATE INDEX IF NOT EXISTS RUN_CPR ON RUN (CPR_ID);
DROP INDEX IF EXISTS TAB_N_LOAN;
CREATE INDEX IF NOT EXISTS TAB_N_RUN_LOAN ON TAB_N (RUN_ID, N_PRESTAMO, ROLE, BOOKED);
CREATE INDEX IF NOT EXISTS TAB_N_UNBOOKED ON TAB_N (RUN_ID, SEQ) WHERE {};
CREATE INDEX IF NOT EXISTS EVT_LOAN ON EVT (N_PRESTAMO, KIND);
CREATE INDEX IF NOT EXISTS SHORTFALL_LOAN ON SHORTFALL (N_PRESTAMO, RUN_ID);
CREATE INDEX IF NOT EXISTS TAB_N_ARREARS ON TAB_N (RUN_ID, SEQ) WHERE ROLE = 'A';
)sql",
                     kUnbooked);
}

// The first layout had no booked amounts, no roles, no balance in RESULT and
// compared keys with their trailing blanks. Its postings get their roles from
// the order the module posts in (interest, then capital) and the interest
// their run recorded, and are booked to 2 decimals, the default.
inline constexpr const char* kFromFirstLayout = R"sql(
ALTER TABLE CMP RENAME TO old_CMP; ALTER TABLE TNM RENAME TO old_TNM; ALTER TABLE CPR RENAME TO old_CPR;
ALTER TABLE MSP RENAME TO old_MSP; ALTER TABLE SETTING RENAME TO old_SETTING; ALTER TABLE RUN RENAME TO old_RUN;
ALTER TABLE TAB_N RENAME TO old_TAB_N; ALTER TABLE RRU RENAME TO old_RRU; ALTER TABLE RESULT RENAME TO old_RESULT;
DROP INDEX IF EXISTS MSP_EMPLEADO; DROP INDEX IF EXISTS RUN_CPR; DROP INDEX IF EXISTS TAB_N_LOAN;
DROP INDEX IF EXISTS MNDC_ORIGEN_FECHA; DROP INDEX IF EXISTS TAB_N_BALANCE; DROP INDEX IF EXISTS TAB_N_RUN_LOAN; DROP INDEX IF EXISTS TAB_N_UNBOOKED;
DROP INDEX IF EXISTS EVT_LOAN; DROP INDEX IF EXISTS SHORTFALL_LOAN; DROP INDEX IF EXISTS TAB_N_ARREARS;
)sql";

inline constexpr const char* kCopyFirstLayout = R"sql(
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

// The currency table, made with the others unless it is there already: it is
// the module's, and may come from elsewhere.
inline constexpr const char* kMndcTable = "CREATE TABLE MNDC (FECHA TEXT, VALOR REAL, ORIGEN TEXT COLLATE RTRIM)";

// MNDC keeps its rows (and rowids, the order they were entered); only
// ORIGEN's comparison changes. Between the two: kMndcTable.
inline constexpr const char* kSetMndcAside = "ALTER TABLE MNDC RENAME TO old_MNDC";
inline constexpr const char* kMndcBack =
    "INSERT INTO MNDC (rowid, FECHA, VALOR, ORIGEN) SELECT rowid, FECHA, VALOR, ORIGEN FROM old_MNDC; "
    "DROP TABLE old_MNDC";

inline constexpr const char* kRelation =
    "SELECT type FROM sqlite_schema WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE";

inline constexpr const char* kColumnsOf = "SELECT name, dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid";

inline constexpr const char* kUpdateLoan = "UPDATE MSP SET CUOTA = ?1, TASA = ?2 WHERE N_PRESTAMO = ?3";
inline constexpr const char* kInsertLine = "INSERT INTO RRU (RUN_ID, SEQ, N_PRESTAMO, LINEA) VALUES (?1, ?2, ?3, ?4)";
inline constexpr const char* kSelectSetting =
    "SELECT VALUE FROM SETTING WHERE NAME = ?1 AND rtrim(CONCEPT) IN (?2, '') ORDER BY rtrim(CONCEPT) = '' LIMIT 1";

// The balance rule of store/balance.hpp, rounded by round() of a real.
inline std::string balance_of_msp(int decimals_parameter, std::optional<int> as_of_parameter = std::nullopt,
                                  bool events = true) {
  return store::balance_of_msp(decimals_parameter, "round({0}, ?{1})", as_of_parameter, events);
}

inline std::string text_list(int parameter) { return fmt::format("(SELECT value FROM json_each(?{}))", parameter); }

}  // namespace store::sqlite::sql
