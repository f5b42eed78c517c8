#pragma once
// The SQLite store's layout: its version in PRAGMA user_version, creating the
// tables, and bringing a database of the first layout up to date.
#include "store/sqlite/db.hpp"

namespace store::sqlite {

// Creates the tables of an empty database, brings one of the first layout up
// to date without losing a row, or throws Error layout naming what differs.
void create_layout(Db& db);
// Throws Error layout unless the database has the current version and layout.
void require_layout(Db& db);

}  // namespace store::sqlite
