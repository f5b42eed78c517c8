/*
 * Turns signs of a damaged SQLite file into a stop or a message. The two require functions collect
 * findings, one over the whole file and one over a fixed list of tables, and on any finding throw
 * a Failure with the damaged status and the text of damaged_message. The journal message needs
 * only the path, not an open database, and is returned for the caller to use.
 */
#include "checks/integrity.hpp"

#include <fmt/format.h>

#include "base/exit_status.hpp"
#include "store/sqlite/hot_journal.hpp"

namespace app {

bool is_damage(const store::Error& e) { return e.kind() == store::Error::Kind::damaged; }

std::vector<std::string> damage(store::Database& db, int limit) { return db.damage(limit); }

void require_intact(store::Database& db) {
  const std::vector<std::string> found = damage(db);
  if (!found.empty()) throw Failure(Exit::damaged, damaged_message(db.name(), found));
}

const std::vector<std::string>& tables_checked_before_a_settle() {
  // Not TAB_N, RRU, RESULT, SHORTFALL: they grow with every run, and SQLite checks each page of them a run reads.
  static const std::vector<std::string> tables{"CMP",     "TNM", "CPR", "MSP",        "MNDC",
                                               "SETTING", "RUN", "EVT", "DEDUCTIBLE", "CLOSED_CAPITAL"};
  return tables;
}

void require_settle_tables_intact(store::Database& db) {
  const std::vector<std::string> found = db.damage_in(tables_checked_before_a_settle(), 10);
  if (!found.empty()) throw Failure(Exit::damaged, damaged_message(db.name(), found));
}

// The text says that nothing was written, so a caller has to run its check before its first write.
std::string damaged_message(const std::string& path, const std::vector<std::string>& found) {
  std::string lines;
  // The break goes before each finding, so the first one also starts on its own indented line.
  for (const std::string& f : found) lines += "\n  " + f;
  return fmt::format(
      "the database {0} is damaged, and nothing was written to it. SQLite's check found:{1}\n"
      "Restore {0} from a backup (or save what can be read with 'sqlite3 {0} .recover | sqlite3 NEW.db'), "
      "then run 'pgdta check --db {0}' before settling.",
      path, lines);
}

std::optional<std::string> hot_journal_message(const std::string& where) {
  // The server test comes first, so a server's name is not looked up as a file path.
  if (store::is_server(where) || !store::sqlite::hot_journal_beside(where)) return std::nullopt;
  return fmt::format(
      "{0}-journal beside {0} undoes a write that did not finish (the program was killed, or the machine stopped): "
      "the file is whole only together with it. Nothing was checked; do not copy or delete the -journal file; open "
      "the database once with pgdta to roll it back (for instance 'pgdta periods --db {0}'), then run "
      "'pgdta check --db {0}' again.",
      where);
}

}  // namespace app
