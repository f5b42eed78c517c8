#pragma once
// The database layout of the program, its version, and bringing an older
// database up to date.
#include "host/sqlite/db.hpp"

namespace app {

// PRAGMA user_version of a database with the current layout. Databases of
// the first layout carry 0; version 2 had no RUN.CLOSED_AT and no
// RESULT.PREV_F_ULT_DSCTO.
inline constexpr int kSchemaVersion = 3;

// init: creates the tables of an empty database, brings one of an older
// layout up to date without losing a row, or refuses (bad input) naming what
// differs.
void create_schema(host::sqlite::Db& db);
// Every other command: fails (bad input) unless the database has the current
// version and layout, with a message that says how to fix it.
void require_schema(host::sqlite::Db& db);

}  // namespace app
