#pragma once
// Damage to the database file, found before a run rather than read as data.
#include <string>
#include <vector>

#include "store/database.hpp"

namespace app {

// What a check of the database file's pages (SQLite's quick_check) finds wrong in it, at most `limit` lines;
// empty when it finds nothing. A file too damaged to be checked gives the
// reason as its one line. A server's database is never found damaged here.
std::vector<std::string> damage(store::Database& db, int limit = 10);

// Fails with the damaged status when damage() finds anything.
void require_intact(store::Database& db);

// The message for a damaged database: what was found, and what to do.
std::string damaged_message(const std::string& path, const std::vector<std::string>& found);

// Whether a database error means the file is damaged.
bool is_damage(const store::Error& e);

}  // namespace app
