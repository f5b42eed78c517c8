#pragma once
// The users of the web page, kept in the payroll database (PGDTA_USER): a
// name, a role and the hash of a password, never the password.
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "web/auth/role.hpp"

namespace app::web {

struct User {
  std::string name;
  Role role = Role::viewer;
  std::string hash;        // password.hpp's encoded form
  std::string created_at;  // UTC, ISO
};

// A name a user may have: 1 to 64 letters, digits, '.', '_', '-' or '@';
// bad usage naming what is wrong otherwise.
void require_user_name(const std::string& name);
// A password a user may have: 8 bytes at least, 1024 at most.
void require_password(const std::string& password);

// Adds the user in a write transaction of its own; bad input when the name
// is taken.
void add_user(store::Database& db, const std::string& name, Role role, const std::string& password);
// Removes the user; bad input when there is none of that name.
void remove_user(store::Database& db, const std::string& name);
// Every user, by name; within the caller's transaction or none.
std::vector<User> list_users(store::Database& db);
std::optional<User> find_user(store::Database& db, const std::string& name);

}  // namespace app::web
