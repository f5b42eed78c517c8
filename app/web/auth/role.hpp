#pragma once
// What each role of the web page may do: a viewer reads; a clerk also
// settles, closes, skips, discards and imports; an admin also reopens and
// manages the users.
#include <optional>
#include <string>
#include <string_view>

namespace app::web {

enum class Role { viewer, clerk, admin };

enum class Right {
  read,
  write,         // settle, close, skip, discard, import
  reopen,
  manage_users,
};

std::optional<Role> role_named(std::string_view name);
std::string_view name_of(Role role);
bool may(Role role, Right right);
// The least role that has `right`, for a refusal's message.
Role least_role_for(Right right);
// What `right` lets one do, for a refusal's message ("settle, close, ...").
std::string_view what_right_allows(Right right);

}  // namespace app::web
