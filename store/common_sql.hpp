#pragma once
// The statements both stores run as they are, named by what they do: the
// ledger's runs, postings, results and periods. Parameters are ?N on both
// (the server's connection numbers them $N). A statement that needs the
// store's own spelling of the time now takes it as `now`
// (Database::now_text()); one that differs per store is in
// store/sqlite/sql.hpp and store/postgres/sql.hpp.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/run_state.hpp"

namespace store::common_sql {

// Runs.

// A new open run: ?1 period, ?2 type, ?3 processing date, ?4 decimals, ?5
// who settles it; its ID.
inline constexpr const char* kInsertRun =
    "INSERT INTO RUN (CPR_ID, RUN_TYPE, F_ID, CLOSED, DECIMALS, SETTLED_BY) VALUES (?1, ?2, ?3, 0, ?4, ?5) "
    "RETURNING ID";

// A skipped period's run, closed now: ?1 period, ?2 its end, ?3 the note, ?4
// who skips it; its ID.
inline std::string insert_skip_run(std::string_view now) {
  return fmt::format(
      "INSERT INTO RUN (CPR_ID, RUN_TYPE, F_ID, CLOSED, CLOSED_AT, SKIPPED, NOTE, SETTLED_BY, CLOSED_BY) "
      "VALUES (?1, '', ?2, 1, {}, 1, ?3, ?4, ?4) RETURNING ID",
      now);
}

// Run ?1 settled again now, by ?2.
inline std::string restamp_run(std::string_view now) {
  return fmt::format("UPDATE RUN SET SETTLED_AT = {}, SETTLED_BY = ?2 WHERE ID = ?1", now);
}

// Run ?1 closed now, by ?2.
inline std::string close_run(std::string_view now) {
  return fmt::format("UPDATE RUN SET CLOSED = 1, CLOSED_AT = {}, CLOSED_BY = ?2 WHERE ID = ?1", now);
}

inline constexpr const char* kReopenRun =
    "UPDATE RUN SET CLOSED = 0, CLOSED_AT = NULL, CLOSED_BY = NULL WHERE ID = ?1";

inline constexpr const char* kDeleteRun = "DELETE FROM RUN WHERE ID = ?1";

// The runs of period ?1: ID, CLOSED, RUN_TYPE, F_ID, in the order settled.
inline constexpr const char* kRunsOfPeriod = "SELECT ID, CLOSED, RUN_TYPE, F_ID FROM RUN WHERE CPR_ID = ?1 ORDER BY ID";

// The runs of period ?1 as skipping sees them: ID, CLOSED, SKIPPED, RUN_TYPE,
// the closed ones first, then the latest.
inline constexpr const char* kRunsOfPeriodClosedFirst =
    "SELECT ID, CLOSED, SKIPPED, RUN_TYPE FROM RUN WHERE CPR_ID = ?1 ORDER BY CLOSED DESC, ID DESC";

// The run of period ?1 a close acts on: the latest ordinary one, else the
// latest. ID, CLOSED, SKIPPED, RUN_TYPE, DECIMALS.
inline std::string run_to_close() {
  return fmt::format(
      "SELECT ID, CLOSED, SKIPPED, RUN_TYPE, DECIMALS FROM RUN WHERE CPR_ID = ?1 "
      "ORDER BY CASE WHEN {} THEN 0 ELSE 1 END DESC, ID DESC LIMIT 1",
      recompute_run(""));
}

// The latest closed run of period ?1: ID, SKIPPED, CLOSED_AT.
inline std::string latest_closed_run() {
  return fmt::format("SELECT ID, SKIPPED, CLOSED_AT FROM RUN WHERE CPR_ID = ?1 AND {} ORDER BY ID DESC LIMIT 1",
                     closed_run(""));
}

// The runs with postings booked with decimals other than ?1: ID, CPR_ID,
// DECIMALS.
inline constexpr const char* kRunsBookedWithOtherDecimals =
    "SELECT R.ID, R.CPR_ID, R.DECIMALS FROM RUN R WHERE R.DECIMALS IS NOT NULL AND R.DECIMALS <> ?1 "
    "AND EXISTS (SELECT 1 FROM TAB_N T WHERE T.RUN_ID = R.ID) ORDER BY R.ID";

// The runs of period ?1 as the periods report shows them: ID, RUN_TYPE,
// SETTLED_AT, CLOSED_AT, CLOSED, the loans in RESULT, SKIPPED, SETTLED_BY,
// CLOSED_BY.
inline constexpr const char* kRunsOfPeriodShown =
    "SELECT R.ID, R.RUN_TYPE, R.SETTLED_AT, R.CLOSED_AT, R.CLOSED, "
    "(SELECT count(*) FROM RESULT S WHERE S.RUN_ID = R.ID), R.SKIPPED, R.SETTLED_BY, R.CLOSED_BY "
    "FROM RUN R WHERE R.CPR_ID = ?1 ORDER BY R.ID";

inline constexpr const char* kLatestRun = "SELECT max(ID) FROM RUN";
inline constexpr const char* kRunExists = "SELECT 1 FROM RUN WHERE ID = ?1";

// Postings (TAB_N) and the trace lines (RRU).

// The trace lines of run ?1 in the order written: LINEA; of its loan ?2 alone.
inline constexpr const char* kTraceLines = "SELECT LINEA FROM RRU WHERE RUN_ID = ?1 ORDER BY SEQ";
inline constexpr const char* kTraceLinesOfLoan =
    "SELECT LINEA FROM RRU WHERE RUN_ID = ?1 AND N_PRESTAMO = ?2 ORDER BY SEQ";

// The last SEQ of run ?1 in `table` (TAB_N or RRU), 0 for none.
inline std::string last_seq(std::string_view table) {
  return fmt::format("SELECT coalesce(max(SEQ), 0) FROM {} WHERE RUN_ID = ?1", table);
}

// The postings of run ?1: ROLE, BOOKED.
inline constexpr const char* kPostedParts = "SELECT ROLE, BOOKED FROM TAB_N WHERE RUN_ID = ?1";

// A loan's postings are found run by run: each run is a seek into
// TAB_N_RUN_LOAN. CROSS JOIN keeps SQLite's loop over RUN outside.
//
// How many deducted runs booked capital for loan ?1: the installments it paid.
inline std::string installments_booked() {
  return fmt::format(
      "SELECT count(*) FROM RUN R WHERE {} AND EXISTS (SELECT 1 FROM TAB_N T WHERE T.RUN_ID = R.ID "
      "AND T.N_PRESTAMO = ?1 AND T.ROLE = 'K' AND T.BOOKED > 0)",
      deducted_run("R"));
}

// Results (RESULT) and the last deduction a close moves.

// Each loan run ?1 posted for keeps its F_ULT_DSCTO in RESULT, for reopen.
inline constexpr const char* kKeepLastDeductions =
    "UPDATE RESULT SET PREV_F_ULT_DSCTO = (SELECT F_ULT_DSCTO FROM MSP WHERE MSP.N_PRESTAMO = "
    "RESULT.N_PRESTAMO) WHERE RUN_ID = ?1 AND N_PRESTAMO IN (SELECT N_PRESTAMO FROM TAB_N WHERE RUN_ID = ?1)";

// Each loan run ?2 posted for is last deducted on ?1.
inline constexpr const char* kDeductedOn =
    "UPDATE MSP SET F_ULT_DSCTO = ?1 WHERE N_PRESTAMO IN (SELECT N_PRESTAMO FROM TAB_N WHERE RUN_ID = ?2)";

// The loans run ?1 posted for whose last deduction is no longer ?2, the day
// the close set: N_PRESTAMO.
inline constexpr const char* kLastDeductionChangedSince =
    "SELECT N_PRESTAMO FROM MSP WHERE N_PRESTAMO IN (SELECT N_PRESTAMO FROM TAB_N WHERE RUN_ID = ?1) "
    "AND (F_ULT_DSCTO IS NULL OR F_ULT_DSCTO <> ?2) ORDER BY N_PRESTAMO";

// The loans run ?1 posted for and last deducted on ?2 get back the date
// RESULT kept.
inline constexpr const char* kRestoreLastDeductions =
    "UPDATE MSP SET F_ULT_DSCTO = (SELECT PREV_F_ULT_DSCTO FROM RESULT R WHERE R.RUN_ID = ?1 AND "
    "R.N_PRESTAMO = MSP.N_PRESTAMO) WHERE N_PRESTAMO IN (SELECT N_PRESTAMO FROM TAB_N WHERE RUN_ID = ?1) "
    "AND F_ULT_DSCTO = ?2";

// Whether run ?1 has a result for loan ?2.
inline constexpr const char* kLoanInRun = "SELECT 1 FROM RESULT WHERE RUN_ID = ?1 AND N_PRESTAMO = ?2";

inline constexpr const char* kForgetLastDeductions = "UPDATE RESULT SET PREV_F_ULT_DSCTO = NULL WHERE RUN_ID = ?1";

// A result of a period ending after ?1 for a loan of run ?2: RUN_ID, CPR_ID,
// N_PRESTAMO.
inline constexpr const char* kLaterResultOfLoansOfRun =
    "SELECT L.RUN_ID, R.CPR_ID, L.N_PRESTAMO FROM RESULT L JOIN RUN R ON R.ID = L.RUN_ID "
    "JOIN CPR C ON C.ID = R.CPR_ID WHERE C.F_Fin > ?1 "
    "AND L.N_PRESTAMO IN (SELECT N_PRESTAMO FROM RESULT WHERE RUN_ID = ?2) "
    "ORDER BY C.F_Fin, L.RUN_ID, L.N_PRESTAMO LIMIT 1";

// The loans of run ?1 with the balance they were settled on and the one
// they have now, `balance` the store's balance of MSP.
inline std::string settled_and_current_balances(std::string_view balance) {
  return fmt::format(
      "SELECT L.N_PRESTAMO, L.BALANCE, {} FROM RESULT L JOIN MSP ON MSP.N_PRESTAMO = L.N_PRESTAMO "
      "WHERE L.RUN_ID = ?1 AND L.BALANCE IS NOT NULL ORDER BY L.N_PRESTAMO",
      balance);
}

// Periods (CPR).

// The last day of period ?1: F_Fin.
inline constexpr const char* kPeriodEnd = "SELECT F_Fin FROM CPR WHERE ID = ?1";

// Every period in the order they end: ID, payroll type ('' for none), F_Fin.
inline constexpr const char* kPeriodsInOrder =
    "SELECT rtrim(ID), COALESCE(rtrim(TNM_ID), ''), F_Fin FROM CPR ORDER BY F_Fin, ID";

// The condition that period `cpr` (an alias of CPR) is of the payroll type
// in parameter `parameter`.
inline std::string of_payroll(std::string_view cpr, int parameter) {
  return fmt::format("COALESCE(rtrim({}.TNM_ID), '') = ?{}", cpr, parameter);
}

// The latest closed run of a period of payroll type ?2 ending after ?1:
// ID, SKIPPED, its period's ID and F_Fin.
inline std::string latest_closed_run_ending_after() {
  return fmt::format(
      "SELECT R.ID, R.SKIPPED, rtrim(C.ID), C.F_Fin FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID "
      "WHERE {} AND C.F_Fin > ?1 AND {} ORDER BY C.F_Fin DESC, R.ID DESC LIMIT 1",
      closed_run("R"), of_payroll("C", 2));
}

// The first open ordinary run of a period of payroll type ?2 ending before
// ?1: ID, its period's ID and F_Fin.
inline std::string first_open_run_ending_before() {
  return fmt::format(
      "SELECT R.ID, rtrim(C.ID), C.F_Fin FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID "
      "WHERE {} AND {} AND C.F_Fin < ?1 AND {} ORDER BY C.F_Fin, R.ID LIMIT 1",
      open_run("R"), ordinary_run("R"), of_payroll("C", 2));
}

// The first period of payroll type ?2 other than ?3 ending before ?1 that
// is neither closed nor skipped though it ends after the type's first
// closed or skipped period: ID, F_Fin.
inline std::string first_gap_before() {
  return fmt::format(
      "SELECT rtrim(C.ID), C.F_Fin FROM CPR C WHERE {0} AND C.F_Fin < ?1 AND C.ID <> ?3 "
      "AND NOT EXISTS (SELECT 1 FROM RUN R WHERE R.CPR_ID = C.ID AND {2}) "
      "AND C.F_Fin > (SELECT min(D.F_Fin) FROM RUN R JOIN CPR D ON D.ID = R.CPR_ID WHERE {2} AND {1}) "
      "ORDER BY C.F_Fin, C.ID LIMIT 1",
      of_payroll("C", 2), of_payroll("D", 2), closed_run("R"));
}

// The periods of payroll type ?2 other than ?3 ending before ?1, neither
// closed nor skipped, with no closed period of the type after them: ID.
inline std::string periods_left_by_closing() {
  return fmt::format(
      "SELECT rtrim(C.ID) FROM CPR C WHERE {0} AND C.F_Fin < ?1 AND C.ID <> ?3 "
      "AND NOT EXISTS (SELECT 1 FROM RUN R WHERE R.CPR_ID = C.ID AND {2}) "
      "AND NOT EXISTS (SELECT 1 FROM RUN R JOIN CPR D ON D.ID = R.CPR_ID WHERE {2} AND {1} "
      "AND D.F_Fin > C.F_Fin) ORDER BY C.F_Fin, C.ID",
      of_payroll("C", 2), of_payroll("D", 2), closed_run("R"));
}

}  // namespace store::common_sql
