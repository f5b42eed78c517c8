#pragma once
// Damage to the database file, found before a run rather than read as data.
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace app {

// What a check of the database file's pages (SQLite's quick_check) finds wrong in it, at most `limit` lines;
// empty when it finds nothing. A file too damaged to be checked gives the
// reason as its one line. A server's database is never found damaged here.
std::vector<std::string> damage(store::Database& db, int limit = 10);

// Fails with the damaged status when damage() finds anything (the whole file).
void require_intact(store::Database& db);

// The tables a settle reads or writes whose size does not grow with the
// closed periods (a view among them stands for the tables it reads).
const std::vector<std::string>& tables_checked_before_a_settle();

// Fails with the damaged status when SQLite's check of those tables alone,
// with their indexes and the schema, finds anything: a check whose cost does
// not grow with the history. The whole file is left to close and check.
void require_settle_tables_intact(store::Database& db);

// The message for a damaged database: what was found, and what to do.
std::string damaged_message(const std::string& path, const std::vector<std::string>& found);

// When a write that did not finish (a crash, a kill) has left beside the
// SQLite file at `where` the journal that undoes it, the file is whole only
// together with it: what to do, to be said before the file is opened (opening
// it to write plays the journal back). None otherwise, and for a server.
std::optional<std::string> hot_journal_message(const std::string& where);

// Whether a database error means the file is damaged.
bool is_damage(const store::Error& e);

}  // namespace app
