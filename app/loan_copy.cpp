/*
 * Builds an in-memory database that holds what concerns one loan, from a source that is only read.
 * copy_loan lays out the new database and then has copy_rows fill it table by table, within one
 * read of the source and one transaction on the copy. The steps build on each other: the periods
 * copied for closed runs are left out of the later copy of open periods, and the loan's row is
 * corrected at the end from the source's results.
 */
#include "loan_copy.hpp"

#include <fmt/format.h>

#include <set>

#include "table_info.hpp"

namespace app {
namespace {

using store::Database;
using store::Stmt;

// What the copy's queries select by: ?1 the loan, ?2 the payroll type, ?3 the
// end of the last closed period.
struct Selected {
  // These are references, so the strings must outlive the object; copy_loan's own arguments do.
  const std::string& loan;
  const std::string& payroll;
  const std::string& closed_until;
};

// Copies the rows of `table` in `source` that `where` selects into `copy`;
// returns the first column of each row copied.
std::vector<std::string> copy_rows(Database& source, Database& copy, const std::string& table,
                                   const std::string& where, const Selected& by, const char* order = "",
                                   const std::set<std::string>& except = {}) {
  std::vector<std::string> names;
  // The names come from the copy's table and serve both the SELECT and the writer, so column c
  // read is column c written.
  for (const TableColumn& c : table_columns(copy, table)) names.push_back(c.name);
  // The parameters the query uses, numbered from 1 in turn: a server must
  // know the type of every parameter, so none may be left unused.
  std::string numbered = where;
  std::vector<const std::string*> values;
  // With "rtrim(TNM_ID) = rtrim(?2) AND F_Fin > ?3", ?1 is not found, ?2 becomes ?1 and ?3 becomes
  // ?2, bound to the payroll type and the closing date. Going upwards is needed: a new number is
  // never above the old one, so a later search cannot hit a parameter already renumbered.
  for (const auto& [from, value] : {std::pair{"?1", &by.loan}, {"?2", &by.payroll}, {"?3", &by.closed_until}}) {
    if (numbered.find(from) == std::string::npos) continue;
    values.push_back(value);
    const std::string to = fmt::format("?{}", values.size());
    // The search resumes behind the replacement; where the number stays the same, as ?1 to ?1, it
    // would otherwise find the same spot forever.
    for (std::size_t at = numbered.find(from); at != std::string::npos; at = numbered.find(from, at + to.size())) {
      numbered.replace(at, 2, to);
    }
  }
  Stmt s = source.prepare(fmt::format("SELECT {} FROM {} WHERE {} {}", fmt::join(names, ", "), table, numbered, order));
  for (std::size_t i = 0; i < values.size(); ++i) s.bind(static_cast<int>(i + 1), *values[i]);
  const std::unique_ptr<store::RowWriter> rows = copy.writer(table, names);
  std::vector<std::string> firsts;
  while (s.step()) {
    // A row left out here is missing from the returned list as well.
    if (except.contains(s.text(0))) continue;
    for (int c = 0; c < static_cast<int>(names.size()); ++c) {
      // Each value is written by the type it has in that row, so NULL stays NULL and numbers do
      // not pass through text.
      switch (s.type(c)) {
        case store::Type::null:
          rows->null();
          break;
        case store::Type::integer:
          rows->integer(s.integer(c));
          break;
        case store::Type::real:
          rows->real(s.real(c));
          break;
        default:
          rows->text(s.text(c));
      }
    }
    rows->end_row();
    firsts.push_back(s.text(0));
  }
  rows->finish();
  return firsts;
}

}  // namespace

LoanCopy copy_loan(Database& source, const std::string& loan, const std::string& payroll,
                   const std::string& closed_until) {
  LoanCopy copy;
  copy.payroll = payroll;
  store::OpenOptions memory;
  memory.mode = Database::Mode::create;
  copy.db = store::open(":memory:", memory);
  Database& db = *copy.db;
  db.create_layout();
  const Database::Relation mndc = source.relation("MNDC");
  if (!mndc.exists) db.exec("DROP TABLE MNDC");

  const Selected by{loan, payroll, closed_until};
  // One read of the source, which it only reads.
  source.begin_read();
  // Ends the read on every way out of the function, exceptions included; there are no changes to
  // the source for the rollback to undo.
  struct EndRead {
    Database& db;
    ~EndRead() { db.rollback(); }
  } end_read{source};
  store::Transaction tx(db);
  copy_rows(source, db, "SETTING", "1 = 1", by);
  copy_rows(source, db, "TNM", "ID = ?2", by);
  copy_rows(source, db, "MSP", "N_PRESTAMO = ?1", by);
  copy_rows(source, db, "CMP", "ID = (SELECT CMP_ID FROM MSP WHERE N_PRESTAMO = ?1)", by);
  if (mndc.exists) {
    const std::string order = mndc.entry_numbered ? fmt::format("ORDER BY {}", source.entry_order()) : "";
    copy_rows(source, db, "MNDC",
              "ORIGEN = (SELECT C.MONEDAINT FROM CMP C JOIN MSP M ON M.CMP_ID = C.ID WHERE M.N_PRESTAMO = ?1)", by,
              order.c_str());
  }
  const std::string closed_runs =
      "(SELECT R.ID FROM RUN R WHERE R.CLOSED = 1 AND R.ID IN (SELECT T.RUN_ID FROM TAB_N T WHERE T.N_PRESTAMO = ?1))";
  // Kept because such a period may also end after `closed_until`; the second CPR copy below would
  // then insert it twice.
  const std::vector<std::string> periods =
      copy_rows(source, db, "CPR", fmt::format("ID IN (SELECT CPR_ID FROM RUN WHERE ID IN {})", closed_runs), by);
  copy_rows(source, db, "RUN", fmt::format("ID IN {}", closed_runs), by);
  copy_rows(source, db, "TAB_N", fmt::format("N_PRESTAMO = ?1 AND RUN_ID IN {}", closed_runs), by);
  copy_rows(source, db, "CPR", "rtrim(TNM_ID) = rtrim(?2) AND F_Fin > ?3", by, "ORDER BY F_Fin, ID",
            std::set<std::string>(periods.begin(), periods.end()));
  // The loan before the runs of the periods still to settle, which settling
  // those periods replaces.
  Stmt before = source.prepare(
      "SELECT S.PREV_CUOTA, S.PREV_TASA FROM RESULT S JOIN RUN R ON R.ID = S.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID "
      "WHERE S.N_PRESTAMO = ?1 AND S.REWRITTEN = 1 AND R.CLOSED = 0 AND C.F_Fin > ?2 ORDER BY C.F_Fin, R.ID LIMIT 1");
  before.bind(1, loan).bind(2, closed_until);
  // Only the earliest of those runs matters. If one changed CUOTA from 100 to 90 and the next from
  // 90 to 80, the copied row holds 80 and the first run's PREV_CUOTA gives back 100.
  if (before.step()) {
    Stmt restore = db.prepare("UPDATE MSP SET CUOTA = ?1, TASA = ?2 WHERE N_PRESTAMO = ?3");
    if (before.is_null(0)) {
      restore.bind_null(1);
    } else {
      restore.bind(1, before.real(0));
    }
    if (before.is_null(1)) {
      restore.bind_null(2);
    } else {
      restore.bind(2, before.real(1));
    }
    restore.bind(3, loan).run();
  }
  tx.commit();
  return copy;
}

}  // namespace app
