// pgdta user: the users of the web page, kept in the payroll database.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <memory>

#include "base/exit_status.hpp"
#include "base/read_transaction.hpp"
#include "cli/password_input.hpp"
#include "command.hpp"
#include "report/output.hpp"
#include "web/auth/users.hpp"

namespace app::cli {
namespace {

// Manages the web page's users: adds one, removes one or prints the list. The add_user function
// here only binds the options to a shared Args; run picks the branch by the action word and leaves
// storage to the web functions of similar name. Whatever can be checked without the database is
// checked before it is opened.
struct Args {
  std::string action;
  std::string name;
  std::string db;
  std::string role;
  std::string format = "table";
  bool password_stdin = false;
  int busy_ms = kDefaultBusyMs;
};

// Formats the users as JSON, CSV or an aligned table, and returns the text with its final newline.
std::string listed(const std::vector<web::User>& users, Format format) {
  if (format == Format::json) {
    // The ordered type keeps the keys as written, name, role, created_at, where the plain json
    // type would sort them. An empty list prints as [].
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const web::User& u : users) {
      out.push_back({{"name", u.name}, {"role", web::name_of(u.role)}, {"created_at", u.created_at}});
    }
    return out.dump(2) + "\n";
  }
  if (format == Format::csv) {
    std::string out = "name,role,created_at\n";
    // Values are written without quoting, which relies on names having no comma; the option help
    // limits them to letters, digits and . _ - @.
    for (const web::User& u : users) out += fmt::format("{},{},{}\n", u.name, web::name_of(u.role), u.created_at);
    return out;
  }
  std::string out = fmt::format("{:<24} {:<7} {}\n", "USER", "ROLE", "SINCE");
  // The widths are minimums: a name longer than 24 characters is printed whole and pushes its own
  // row to the right.
  for (const web::User& u : users) out += fmt::format("{:<24} {:<7} {}\n", u.name, web::name_of(u.role), u.created_at);
  return out;
}

int run(const Args& a) {
  // The name is optional to the parser because list does without it, so add and remove have to
  // insist on it here.
  if (a.action != "list" && a.name.empty()) {
    throw Failure(Exit::usage, fmt::format("user {} needs the user's NAME", a.action));
  }
  if (a.action == "add") {
    const auto role = web::role_named(a.role);
    // Only add needs a role, so it is checked here and not marked as required. Role and name are
    // both checked before the password is asked for, so nobody types it twice for nothing.
    if (!role) throw Failure(Exit::usage, "user add needs --role viewer, clerk or admin");
    web::require_user_name(a.name);
    const std::string password = a.password_stdin ? password_from_stdin() : password_from_terminal();
    // The database is opened only now, after the password has been read, so it is not held open
    // while someone is typing.
    web::add_user(*open_existing(a.db, a.busy_ms), a.name, *role, password);
    print(fmt::format("added user {} ({})\n", a.name, web::name_of(*role)));
  } else if (a.action == "remove") {
    web::remove_user(*open_existing(a.db, a.busy_ms), a.name);
    print(fmt::format("removed user {}\n", a.name));
  } else {
    // Reached for list alone, since the parser lets no other action word through.
    auto db = open_existing(a.db, a.busy_ms);
    db->require_layout();
    std::vector<web::User> users;
    {
      // The inner block ends the read transaction as soon as the users are copied out, before any
      // printing, so slow output does not prolong it.
      const ReadTransaction read(*db);
      users = web::list_users(*db);
    }
    print(listed(users, format_of(a.format)));
  }
  return 0;
}

}  // namespace

Command add_user(CLI::App& cli) {
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("user", "Add, list or remove the users who log in to the web page");
  // The action and the name are positional and are taken in the order they are added here, as in
  // user remove NAME.
  app->add_option("action", a->action, "add, list or remove")
      ->type_name(choices_type("add, list, remove"))
      ->check(CLI::IsMember({"add", "list", "remove"}).description(""))
      ->required();
  app->add_option("name", a->name, "the user's name: letters, digits and . _ - @")->type_name("NAME");
  add_db_option(app, a->db);
  app->add_option("--role", a->role,
                  "with add: viewer (reads), clerk (also settles, closes, skips, discards, imports) or admin (also "
                  "reopens and manages the users)")
      ->type_name(choices_type("viewer, clerk, admin"))
      ->check(CLI::IsMember({"viewer", "clerk", "admin"}).description(""));
  app->add_flag("--password-stdin", a->password_stdin,
                "with add: read the password from the first line of standard input instead of asking on the "
                "terminal");
  add_format_option(app, a->format);
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "The password is asked twice on the terminal, not shown, or read with --password-stdin;\n"
      "it is never given on the command line. It is kept as an argon2id hash with a salt of its\n"
      "own. A user removed is logged out of the web page at once."));
  return {app, [a] { return run(*a); }, std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
