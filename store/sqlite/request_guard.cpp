#include "request_guard.hpp"

#include <fmt/format.h>

#include <string>

#include "store/layout.hpp"

namespace store::sqlite {
namespace {

std::string_view or_empty(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

std::string describe(int action, std::string_view a, std::string_view b, std::string_view database) {
  switch (action) {
    case SQLITE_READ:
      return database == "main" ? fmt::format("reads table {}, which is not the payroll's", a)
                                : fmt::format("reads table {} of database {}", a, database);
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      return fmt::format("would change table {}", a);
    case SQLITE_TRANSACTION:
      return fmt::format("is transaction control ({})", a);
    case SQLITE_SAVEPOINT:
      return fmt::format("is transaction control (SAVEPOINT {} {})", a, b);
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return "attaches or detaches a database";
    case SQLITE_PRAGMA:
      return fmt::format("is PRAGMA {}", a);
    case SQLITE_FUNCTION:
      return fmt::format("calls the function {}", b);
    default:
      return "is not a SELECT";
  }
}

// The first action refused, for the refusal's reason.
struct Guard {
  std::string refused;
};

int authorize(void* context, int action, const char* a, const char* b, const char* database,
              const char* view) noexcept {
  if (action == SQLITE_SELECT) return SQLITE_OK;
  // A payroll table may be a view (MNDC over a table of rates, say): what the
  // view reads and calls is the database's own definition, not the request's,
  // and a view is reached only through a table the request may read.
  if (view != nullptr && (action == SQLITE_READ || action == SQLITE_FUNCTION)) return SQLITE_OK;
  // A read of no column (a count, an EXISTS, as in such a view's subquery,
  // which SQLite asks about outside the view) gives none of the table's values.
  if (action == SQLITE_READ && or_empty(b).empty()) return SQLITE_OK;
  if (action == SQLITE_READ && or_empty(database) == "main" && store::find_table(or_empty(a)) != nullptr) {
    return SQLITE_OK;
  }
  Guard& guard = *static_cast<Guard*>(context);
  if (guard.refused.empty()) {
    try {
      guard.refused = describe(action, or_empty(a), or_empty(b), or_empty(database));
    } catch (...) {
      // Without memory for the reason the request is refused all the same.
    }
  }
  return SQLITE_DENY;
}

// The authorizer holds only while the request is prepared: the run's own
// statements are not the module's.
class Authorizer {
 public:
  Authorizer(sqlite3* db, Guard& guard) : db_(db) { sqlite3_set_authorizer(db_, &authorize, &guard); }
  Authorizer(const Authorizer&) = delete;
  Authorizer& operator=(const Authorizer&) = delete;
  ~Authorizer() { sqlite3_set_authorizer(db_, nullptr, nullptr); }

 private:
  sqlite3* db_;
};

}  // namespace

Stmt prepare_request(sqlite3* db, std::string_view sql) {
  Guard guard;
  const Authorizer authorizer(db, guard);
  std::string_view rest;
  Stmt stmt;
  try {
    stmt = Stmt(db, sql, &rest);
  } catch (const DbError& e) {
    if ((e.code() & 0xff) != SQLITE_AUTH) throw;
    throw RefusedRequest(fmt::format("the request {}", guard.refused.empty() ? "is not a SELECT" : guard.refused));
  }
  if (stmt.handle() == nullptr) throw RefusedRequest("the request holds no statement");
  if (sqlite3_stmt_isexplain(stmt.handle()) != 0) throw RefusedRequest("the request is an EXPLAIN");
  // What follows may be blanks and comments, and nothing else.
  bool second = false;
  try {
    std::string_view after;
    second = Stmt(db, rest, &after).handle() != nullptr;
  } catch (const DbError&) {
    second = true;
  }
  if (second) throw RefusedRequest("a second statement follows the request's SELECT");
  return stmt;
}

}  // namespace store::sqlite
