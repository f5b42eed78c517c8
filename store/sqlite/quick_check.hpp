#pragma once
// SQLite's quick_check of the whole file, or of some of its tables.
#include <string>
#include <vector>

#include "store/sqlite/db.hpp"

namespace store::sqlite {

// What quick_check finds wrong in the whole file, at most `limit` lines.
std::vector<std::string> quick_check(Db& db, int limit);

// The same of `tables` alone, each with its indexes, and of the schema: for a
// view, the tables its query reads; a name that is neither is passed over.
// A partial check: the free list, and pages that no table holds, are not looked at.
std::vector<std::string> quick_check_of(Db& db, const std::vector<std::string>& tables, int limit);

}  // namespace store::sqlite
