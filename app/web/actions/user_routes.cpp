/*
 * Lists the users and adds or removes one, through pages and a JSON API alike. add_of and
 * remove_of check the request, do the write and return the sentence that either kind of route
 * shows. On the pages that call is an argument of users_body, so the write is done before the list
 * is read and the table already has the change. Every route here asks for the manage_users right.
 */
#include "web/actions/user_routes.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/exit_status.hpp"
#include "base/read_transaction.hpp"
#include "web/auth/users.hpp"
#include "web/html/frame.hpp"

namespace app::web {
namespace {

using Method = Router::Method;

std::vector<User> read_users(Site& site) {
  const auto db = site.open();
  // Declared after the handle it uses, so it ends before that handle goes.
  ReadTransaction read(*db);
  return list_users(*db);
}

std::string users_body(const Exchange& ex, const std::string& before) {
  std::string body = before + "<table class=\"users\"><tr><th>User</th><th>Role</th><th>Since</th><th></th></tr>";
  for (const User& u : read_users(ex.site)) {
    // The placeholders are numbered so that the escaped name serves twice: in the cell and in the
    // hidden field that tells the POST whom to remove. Each row has a form of its own for that
    // reason.
    body += fmt::format(
        R"(<tr><td>{0}</td><td>{1}</td><td>{2}</td><td><form class="inline" method="post" action="/users/remove">)"
        R"({3}<input type="hidden" name="name" value="{0}"><button type="submit">Remove</button></form></td></tr>)",
        h(u.name), name_of(u.role), h(u.created_at), csrf_field(ex.session.csrf));
  }
  body += fmt::format(
      R"(</table><h2>Add a user</h2><form method="post" action="/users/add">{})"
      R"(<label>Name <input name="name" required></label>)"
      R"(<label>Role <select name="role"><option>viewer</option><option>clerk</option><option>admin</option>)"
      R"(</select></label><label>Password <input name="password" type="password" autocomplete="new-password" )"
      R"(required></label><button type="submit">Add</button></form>)",
      csrf_field(ex.session.csrf));
  return body;
}

// role_named matches exact lowercase names, so "Admin" is refused as a usage error just like an
// unknown word.
Role role_param(const Exchange& ex) {
  const std::string name = ex.required("role");
  const auto role = role_named(name);
  if (!role) throw Failure(Exit::usage, fmt::format("role '{}' is none of viewer, clerk, admin", name));
  return *role;
}

std::string add_of(Exchange& ex) {
  const std::string name = ex.required("name");
  const Role role = role_param(ex);
  // Name and role are checked before this, so a wrong role ends the request with nothing written.
  // The database handle is a temporary that lasts until the end of this statement.
  add_user(*ex.site.open(), name, role, ex.required("password"));
  return fmt::format("added user {} ({})", name, name_of(role));
}

std::string remove_of(Exchange& ex) {
  const std::string name = ex.required("name");
  // The admin who is acting stays, so working through the list one by one still leaves someone who
  // can manage it.
  if (name == ex.session.user) {
    throw Failure(Exit::bad_input, "you cannot remove yourself: another admin must remove this user");
  }
  remove_user(*ex.site.open(), name);
  // A session holds its own copy of the role, so without this a removed user could go on working
  // until the session ran out. It comes after the removal, so a removal that throws leaves the
  // sessions as they were.
  ex.site.sessions().end_all_of(name);
  return fmt::format("removed user {}", name);
}

}  // namespace

void add_user_routes(Router& router) {
  router.page(Method::get, "/users", Right::manage_users, [](Exchange& ex) { ex.page("Users", users_body(ex, "")); });
  router.page(Method::post, "/users/add", Right::manage_users,
              [](Exchange& ex) { ex.page("Users", users_body(ex, notice_box(add_of(ex)))); });
  router.page(Method::post, "/users/remove", Right::manage_users,
              [](Exchange& ex) { ex.page("Users", users_body(ex, notice_box(remove_of(ex)))); });

  router.api(Method::get, "/api/users", Right::manage_users, [](Exchange& ex) {
    nlohmann::json out = nlohmann::json::array();
    for (const User& u : read_users(ex.site)) {
      out.push_back({{"name", u.name}, {"role", name_of(u.role)}, {"created_at", u.created_at}});
    }
    ex.json(out.dump());
  });
  router.api(Method::post, "/api/users", Right::manage_users,
             [](Exchange& ex) { ex.json(nlohmann::json{{"done", add_of(ex)}}.dump()); });
  router.api(Method::post, "/api/users/remove", Right::manage_users,
             [](Exchange& ex) { ex.json(nlohmann::json{{"done", remove_of(ex)}}.dump()); });
}

}  // namespace app::web
