/*
 * Turns roles into names and back and decides what each role may do. A right is reduced to the
 * least role that has it, and the two roles are compared as numbers, so each role also has the
 * rights of those below it. The order of the Role enum is thus part of the rule.
 */
#include "web/auth/role.hpp"

namespace app::web {

std::optional<Role> role_named(std::string_view name) {
  if (name == "viewer") return Role::viewer;
  if (name == "clerk") return Role::clerk;
  if (name == "admin") return Role::admin;
  return std::nullopt;
}

std::string_view name_of(Role role) {
  switch (role) {
    case Role::viewer: return "viewer";
    case Role::clerk: return "clerk";
    case Role::admin: return "admin";
  }
  return "viewer";
}

Role least_role_for(Right right) {
  switch (right) {
    case Right::read: return Role::viewer;
    case Right::write: return Role::clerk;
    case Right::reopen:
    case Right::manage_users: return Role::admin;
  }
  // A value outside the enum asks for the highest role, so it is refused to viewers and clerks.
  return Role::admin;
}

// For a clerk (1) and reopen, which needs an admin (2), 1 >= 2 is false.
bool may(Role role, Right right) { return static_cast<int>(role) >= static_cast<int>(least_role_for(right)); }

std::string_view what_right_allows(Right right) {
  switch (right) {
    case Right::read: return "read the pages";
    case Right::write: return "settle, close, skip, discard or import";
    case Right::reopen: return "reopen a period";
    case Right::manage_users: return "manage the users";
  }
  return "";
}

}  // namespace app::web
