/*
 * Checks, stores and reads the user rows of the web page. add_user() tests the name and the
 * password, hashes the password, then looks for the name and inserts the row within one
 * transaction; remove_user() deletes in a transaction of its own and judges by the number of rows
 * removed. list_users() and find_user() open no transaction, which lets add_user() call
 * find_user() inside its own. Both turn a row into a User through user_of().
 */
#include "web/auth/users.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "store/layout.hpp"
#include "web/auth/password.hpp"

namespace app::web {
namespace {

constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kMaxPassword = 1024;

// Columns are read by position, so a SELECT that feeds this must list NAME, ROLE, HASH, CREATED_AT
// in that order.
User user_of(store::Stmt& s) {
  User u;
  u.name = s.text(0);
  // A role text that role_named() does not know is read as viewer; the row is still returned.
  u.role = role_named(s.text(1)).value_or(Role::viewer);
  u.hash = s.text(2);
  u.created_at = s.is_null(3) ? "" : s.text(3);
  return u;
}

}  // namespace

void require_user_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxName) {
    throw Failure(Exit::usage, fmt::format("a user name has 1 to {} characters; '{}' has {}", kMaxName,
                                           escaped(name), name.size()));
  }
  // Goes byte by byte: a letter outside ASCII, such as é in UTF-8, is refused at its first byte.
  for (const char c : name) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-' || c == '@';
    if (!fits) {
      throw Failure(Exit::usage, fmt::format("user name '{}' holds '{}': a user name has only letters, digits and "
                                             ". _ - @",
                                             escaped(name), escaped(std::string(1, c))));
    }
  }
}

// Both limits are inclusive: 8 and 1024 bytes pass, 7 and 1025 do not. The messages give the
// length, not the password.
void require_password(const std::string& password) {
  if (password.size() < kMinPassword) {
    throw Failure(Exit::usage, fmt::format("the password has {} characters; it needs {} at least", password.size(),
                                           kMinPassword));
  }
  if (password.size() > kMaxPassword) {
    throw Failure(Exit::usage, fmt::format("the password has {} characters; it may have {} at most", password.size(),
                                           kMaxPassword));
  }
}

void add_user(store::Database& db, const std::string& name, Role role, const std::string& password) {
  require_user_name(name);
  require_password(password);
  // Hashed before the transaction opens, so the time it takes does not lengthen the write.
  const std::string hash = hash_password(password);
  db.require_layout();
  store::Transaction tx(db);
  // Looked up inside the transaction that inserts, so the check and the write belong together.
  if (find_user(db, name)) {
    throw Failure(Exit::bad_input, fmt::format("there is a user '{}' already; remove it first (pgdta user remove {})",
                                               name, name));
  }
  db.prepare(fmt::format("INSERT INTO {} (NAME, ROLE, HASH, CREATED_AT) VALUES (?1, ?2, ?3, {})", store::kUserTable,
                         db.now_text()))
      .bind(1, name)
      .bind(2, name_of(role))
      .bind(3, hash)
      .run();
  tx.commit();
}

void remove_user(store::Database& db, const std::string& name) {
  db.require_layout();
  store::Transaction tx(db);
  const auto removed =
      db.prepare(fmt::format("DELETE FROM {} WHERE NAME = ?1", store::kUserTable)).bind(1, name).run();
  // Throwing here leaves before the commit.
  if (removed == 0) throw Failure(Exit::bad_input, fmt::format("there is no user '{}'", escaped(name)));
  tx.commit();
}

std::vector<User> list_users(store::Database& db) {
  store::Stmt s =
      db.prepare(fmt::format("SELECT NAME, ROLE, HASH, CREATED_AT FROM {} ORDER BY NAME", store::kUserTable));
  std::vector<User> out;
  while (s.step()) out.push_back(user_of(s));
  return out;
}

std::optional<User> find_user(store::Database& db, const std::string& name) {
  store::Stmt s =
      db.prepare(fmt::format("SELECT NAME, ROLE, HASH, CREATED_AT FROM {} WHERE NAME = ?1", store::kUserTable));
  s.bind(1, name);
  if (!s.step()) return std::nullopt;
  return user_of(s);
}

}  // namespace app::web
