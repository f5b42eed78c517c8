#include "store/sqlite/quick_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>

#include "store/sqlite/sql.hpp"

namespace store::sqlite {
namespace {

// `text` between `quote`s, each one in it doubled.
std::string quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (const char c : text) out += c == quote ? std::string(2, c) : std::string(1, c);
  return out + quote;
}

// The lines of a quick_check, up to `limit` in all; "ok" is none. A row may
// hold several lines.
void add_lines(Stmt check, int limit, std::vector<std::string>& found) {
  while (check.step()) {
    const std::string text = check.text(0);
    if (text == "ok") continue;
    std::size_t start = 0;
    while (start <= text.size() && found.size() < static_cast<std::size_t>(limit)) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      if (end > start) found.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
}

// The tables whose pages a query of view `view` opens, by the root pages its
// program opens.
void add_tables_read_by(Db& db, const std::string& view, std::set<std::string>& tables) {
  std::set<std::int64_t> roots;
  Stmt program = db.prepare("EXPLAIN SELECT * FROM " + quoted(view, '"'));
  while (program.step()) {
    if (program.text(1) == "OpenRead" && program.integer(4) == 0) roots.insert(program.integer(3));
  }
  Stmt owner = db.prepare("SELECT tbl_name FROM sqlite_schema WHERE rootpage = ?1");
  for (const std::int64_t root : roots) {
    owner.bind(1, root);
    if (owner.step()) tables.insert(owner.text(0));
    owner.reset();
  }
}

// What `check` finds; a fault that stops it (a file too damaged to be
// checked) is its one line.
template <typename Check>
std::vector<std::string> checked(Check check) {
  std::vector<std::string> found;
  try {
    check(found);
  } catch (const DbError& e) {
    if (e.kind() != Error::Kind::damaged) throw;
    found.emplace_back(e.what());
  }
  return found;
}

}  // namespace

std::vector<std::string> quick_check(Db& db, int limit) {
  return checked([&](std::vector<std::string>& found) {
    add_lines(db.prepare(fmt::format("PRAGMA quick_check({})", limit)), limit, found);
  });
}

std::vector<std::string> quick_check_of(Db& db, const std::vector<std::string>& names, int limit) {
  return checked([&](std::vector<std::string>& found) {
    std::set<std::string> tables{"sqlite_schema"};
    Stmt relation = db.prepare(sql::kRelation);
    for (const std::string& name : names) {
      relation.bind(1, name);
      if (relation.step()) {
        if (relation.text(0) == "view") {
          add_tables_read_by(db, name, tables);
        } else {
          tables.insert(name);
        }
      }
      relation.reset();
    }
    for (const std::string& t : tables) {
      if (found.size() >= static_cast<std::size_t>(limit)) break;
      add_lines(db.prepare("PRAGMA quick_check(" + quoted(t, '\'') + ")"), limit, found);
    }
  });
}

}  // namespace store::sqlite
