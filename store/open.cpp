#include <string>
#include <string_view>

#include "store/database.hpp"
#include "store/postgres/pg_database.hpp"
#include "store/sqlite/hot_journal.hpp"
#include "store/sqlite/sqlite_database.hpp"

namespace store {

void Database::attach_read_only(const std::string& /*path*/, std::string_view /*schema*/) {
  throw Error(Error::Kind::other, "only an SQLite file attaches another");
}
void Database::detach(std::string_view /*schema*/) {
  throw Error(Error::Kind::other, "only an SQLite file attaches another");
}

bool is_server(std::string_view where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::unique_ptr<Database> open(const std::string& where, const OpenOptions& options) {
  if (is_server(where)) return postgres::connect(where, options);
  return sqlite::open_file(where, options);
}

namespace {

// A URI parameter's name as libpq reads it: %XX decoded.
std::string percent_decoded(std::string_view text) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string without_password(std::string_view where) {
  if (!is_server(where)) return std::string(where);
  std::string out(where);
  std::size_t rest = out.find("://") + 3;
  // postgresql://user:secret@host...: libpq takes the user and password from
  // before an '@' that comes ahead of the first '/'.
  const std::size_t at = out.find_first_of("@/", rest);
  if (at != std::string::npos && out[at] == '@') {
    const std::size_t colon = out.find(':', rest);
    std::size_t end = at;
    if (colon < at) {
      out.replace(colon + 1, at - colon - 1, "***");
      end = colon + 4;
    }
    rest = end + 1;
  }
  // ...?password=secret&...: every parameter so named, however its name is
  // encoded; its value runs to the next '&'. A piece that only looks like a
  // parameter is masked too, which costs nothing but a shorter message.
  for (std::size_t name = out.find_first_of("?&", rest); name != std::string::npos;
       name = out.find_first_of("?&", name + 1)) {
    const std::size_t equals = out.find('=', name + 1);
    if (equals == std::string::npos) break;
    const std::size_t next = out.find_first_of("?&", name + 1);
    if (next < equals) continue;
    if (percent_decoded(std::string_view(out).substr(name + 1, equals - name - 1)) != "password") continue;
    const std::size_t end = out.find('&', equals);
    out.replace(equals + 1, (end == std::string::npos ? out.size() : end) - equals - 1, "***");
  }
  return out;
}

bool leave_whole(const std::string& where) noexcept {
  return is_server(where) || sqlite::roll_back_hot_journal(where);
}

}  // namespace store
