#pragma once
// The tables of a payroll database as both stores keep them: their columns,
// which are keys, which texts compare without trailing blanks, and the layout
// version.
#include <string>
#include <string_view>
#include <vector>

namespace store {

// The layout version of a database with the current tables. Databases of the
// first layout carry 0; version 2 had no RUN.CLOSED_AT and no
// RESULT.PREV_F_ULT_DSCTO; version 3 had no MSP.TNM_ID (a loan's payroll
// type) and no RUN.DECIMALS, RUN.SKIPPED and RUN.NOTE; version 4 had no EVT
// (the events of a loan between payrolls); version 5 had no DEDUCTIBLE (what
// may be deducted from an employee in a period) and no SHORTFALL (what a run
// did not deduct of what was due); version 6 had no CLOSED_CAPITAL (the booked
// capital of each loan's closed runs, kept: store/balance.hpp); version 7 had
// no EVT.TERM and EVT.PREV_PLAZO (a top-up's new term, and the MSP.Plazo it
// replaced), no RUN.SETTLED_BY and RUN.CLOSED_BY, and no PGDTA_USER (the users
// of the web page); version 8 indexed the postings by loan first
// (TAB_N_BALANCE), where version 9 indexes them by run (TAB_N_RUN_LOAN).
inline constexpr int kLayoutVersion = 9;

// The users of the web page with their role and password hash. Not a table
// of the payroll: export, copy and import leave it alone.
inline constexpr const char* kUserTable = "PGDTA_USER";

// Bringing a database up to layout 4 places each loan in a payroll type: the
// type of the periods it was settled in when they are all of one, else the
// only type of TNM. A loan neither places keeps no type, and the checks name
// it until one is set. The same statements on both stores.
inline constexpr const char* kPlaceLoans =
    "UPDATE MSP SET TNM_ID = (SELECT CASE WHEN count(DISTINCT C.TNM_ID) = 1 THEN min(C.TNM_ID) END "
    "FROM RESULT S JOIN RUN R ON R.ID = S.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID "
    "WHERE S.N_PRESTAMO = MSP.N_PRESTAMO) WHERE TNM_ID IS NULL; "
    "UPDATE MSP SET TNM_ID = (SELECT min(ID) FROM TNM) WHERE TNM_ID IS NULL AND (SELECT count(*) FROM TNM) = 1";

enum class Kind { integer, real, text };

struct Column {
  const char* name;
  Kind kind;
  bool key;    // part of the primary key
  bool rtrim;  // compares without trailing blanks
};

struct Table {
  const char* name;
  std::vector<Column> columns;
};

// The tables the program reads and writes, MNDC (the module's) last; in an
// order that rows can be copied in.
const std::vector<Table>& layout();
const Table* find_table(std::string_view name);

// The layout's difference when a view stands where one of its tables should.
std::string view_message(std::string_view table);

}  // namespace store
