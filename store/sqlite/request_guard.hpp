#pragma once
// The module's pass-through request on SQLite: a single SELECT that reads the
// payroll's own tables, and nothing else. What SQLite calls read-only is not
// enough: BEGIN, COMMIT, ATTACH and most PRAGMAs are read-only to it.
#include <stdexcept>
#include <string_view>

#include "store/sqlite/db.hpp"

namespace store::sqlite {

// What in a request is not passed through.
class RefusedRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Prepares `sql` as the module's request, under an authorizer that allows
// only reading the payroll's tables in the main database. Throws
// RefusedRequest for anything else (or a second statement), DbError when
// SQLite cannot prepare it.
Stmt prepare_request(sqlite3* db, std::string_view sql);

}  // namespace store::sqlite
