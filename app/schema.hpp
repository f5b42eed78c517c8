#pragma once
#include "host/sqlite/db.hpp"

namespace app {

// Creates the tables and indexes that are missing.
void create_schema(host::sqlite::Db& db);
// Fails with a clear message when the database lacks the program's tables.
void require_schema(host::sqlite::Db& db);

}  // namespace app
