/*
 * Runs SQLite's page check and turns what it finds into lines of text, a Failure or a message.
 * damage() gathers the lines, and require_intact() throws with damaged_message() when there are
 * any. is_damage() separates errors that are themselves a finding from those that go on to the
 * caller.
 */
#include "integrity.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "escape.hpp"
#include "exit_status.hpp"

namespace app {

bool is_damage(const host::sqlite::DbError& e) {
  // An extended result code keeps the primary one in its low byte: SQLITE_CORRUPT_VTAB is 267, and
  // 267 & 0xff is 11, SQLITE_CORRUPT.
  const int primary = e.code() & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::vector<std::string> damage(host::sqlite::Db& db, int limit) {
  std::vector<std::string> found;
  try {
    host::sqlite::Stmt check = db.prepare(fmt::format("PRAGMA quick_check({})", limit));
    // A row may hold several lines.
    while (check.step()) {
      const std::string text = check.text(0);
      if (text == "ok") continue;
      std::size_t start = 0;
      // The limit is applied again here because it bounds the findings, not the lines. Empty lines
      // are dropped: "a\n\nb" gives a and b, and start then passes the size and ends the loop.
      while (start <= text.size() && found.size() < static_cast<std::size_t>(limit)) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) found.push_back(text.substr(start, end - start));
        start = end + 1;
      }
    }
  } catch (const host::sqlite::DbError& e) {
    // Other errors, such as a locked database, go on to the caller rather than being reported as
    // damage. Lines found before the error are kept.
    if (!is_damage(e)) throw;
    found.emplace_back(e.what());
  }
  return found;
}

void require_intact(host::sqlite::Db& db) {
  const std::vector<std::string> found = damage(db);
  if (!found.empty()) throw Failure(Exit::damaged, damaged_message(db.path(), found));
}

std::string damaged_message(const std::string& path, const std::vector<std::string>& found) {
  std::string lines;
  for (const std::string& f : found) lines += "\n  " + escaped(f);
  return fmt::format(
      "the database {0} is damaged, and nothing was written to it. SQLite's check found:{1}\n"
      "Restore {0} from a backup (or save what can be read with 'sqlite3 {0} .recover | sqlite3 NEW.db'), "
      "then run 'pgdta check --db {0}' before settling.",
      escaped(path), lines);
}

}  // namespace app
