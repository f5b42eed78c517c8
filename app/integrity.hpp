#pragma once
// Damage to the database file, found before a run rather than read as data.
#include <string>
#include <vector>

#include "host/sqlite/db.hpp"

namespace app {

// What SQLite's quick_check finds wrong in the file, at most `limit` lines;
// empty when it finds nothing. A file too damaged to be checked gives the
// reason as its one line.
std::vector<std::string> damage(host::sqlite::Db& db, int limit = 10);

// Fails with the damaged status when damage() finds anything.
void require_intact(host::sqlite::Db& db);

// The message for a damaged database: what was found, and what to do.
std::string damaged_message(const std::string& path, const std::vector<std::string>& found);

// Whether a database error means the file is damaged.
bool is_damage(const host::sqlite::DbError& e);

}  // namespace app
