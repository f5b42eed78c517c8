#include "loan_copy.hpp"

#include <fmt/format.h>

#include "schema.hpp"
#include "table_info.hpp"

namespace app {
namespace {

using host::sqlite::Db;
using host::sqlite::Stmt;

std::string column_list(Db& db, const std::string& table) {
  std::vector<std::string> names;
  for (const TableColumn& c : table_columns(db, table)) names.push_back(c.name);
  return fmt::format("{}", fmt::join(names, ", "));
}

// Copies the rows of src.`table` that `where` selects (its parameters: ?1 the
// loan, ?2 the payroll type, ?3 the end of the last closed period).
void copy_rows(Db& db, const std::string& table, const std::string& where, const std::string& loan,
          const std::string& payroll, const std::string& closed_until, const char* order = "") {
  const std::string columns = column_list(db, table);
  Stmt s = db.prepare(fmt::format("INSERT INTO main.{0} ({1}) SELECT {1} FROM src.{0} WHERE {2} {3}", table, columns,
                                  where, order));
  // Numbered parameters: the slots up to the highest one used exist.
  const int count = sqlite3_bind_parameter_count(s.handle());
  if (count >= 1) s.bind(1, loan);
  if (count >= 2) s.bind(2, payroll);
  if (count >= 3) s.bind(3, closed_until);
  s.run();
}

}  // namespace

LoanCopy copy_loan(Db& source, const std::string& loan, const std::string& payroll, const std::string& closed_until) {
  LoanCopy copy;
  copy.payroll = payroll;
  copy.db = std::make_unique<Db>(":memory:", Db::Mode::create);
  Db& db = *copy.db;
  create_schema(db);
  const bool mndc = source.table_exists("MNDC");
  if (!mndc) db.exec("DROP TABLE MNDC");

  db.busy_timeout(5000);
  Stmt attach = db.prepare("ATTACH DATABASE ?1 AS src");
  attach.bind(1, source.path()).run();
  {
    // One deferred transaction: a consistent read of the source, which it
    // only reads (BEGIN IMMEDIATE would take the source's write lock too).
    db.exec("BEGIN");
    struct Rollback {
      Db& db;
      bool done = false;
      ~Rollback() {
        if (!done) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      }
    } rollback{db};
    copy_rows(db, "SETTING", "1", loan, payroll, closed_until);
    copy_rows(db, "TNM", "ID = ?2", loan, payroll, closed_until);
    copy_rows(db, "MSP", "N_PRESTAMO = ?1", loan, payroll, closed_until);
    copy_rows(db, "CMP", "ID = (SELECT CMP_ID FROM src.MSP WHERE N_PRESTAMO = ?1)", loan, payroll, closed_until);
    if (mndc) {
      Stmt kind = source.prepare("SELECT type FROM sqlite_schema WHERE name = 'MNDC' COLLATE NOCASE");
      const bool view = kind.step() && kind.text(0) == "view";
      db.prepare(fmt::format("INSERT INTO main.MNDC (FECHA, VALOR, ORIGEN) SELECT FECHA, VALOR, ORIGEN FROM src.MNDC "
                             "WHERE ORIGEN = (SELECT C.MONEDAINT FROM src.CMP C JOIN src.MSP M ON M.CMP_ID = C.ID "
                             "WHERE M.N_PRESTAMO = ?1) {}",
                             view ? "" : "ORDER BY rowid"))
          .bind(1, loan)
          .run();
    }
    const std::string closed_runs =
        "(SELECT R.ID FROM src.RUN R WHERE R.CLOSED = 1 AND R.ID IN "
        "(SELECT T.RUN_ID FROM src.TAB_N T WHERE T.N_PRESTAMO = ?1))";
    copy_rows(db, "CPR", fmt::format("ID IN (SELECT CPR_ID FROM src.RUN WHERE ID IN {})", closed_runs), loan, payroll,
         closed_until);
    copy_rows(db, "RUN", fmt::format("ID IN {}", closed_runs), loan, payroll, closed_until);
    copy_rows(db, "TAB_N", fmt::format("N_PRESTAMO = ?1 AND RUN_ID IN {}", closed_runs), loan, payroll, closed_until);
    copy_rows(db, "CPR",
         "rtrim(TNM_ID) = rtrim(?2) AND F_Fin > ?3 AND ID NOT IN (SELECT ID FROM main.CPR)", loan,
         payroll, closed_until, "ORDER BY F_Fin, ID");
    // The loan before the runs of the periods still to settle, which settling
    // those periods replaces.
    db.prepare(
          "UPDATE main.MSP SET (CUOTA, TASA) = (SELECT S.PREV_CUOTA, S.PREV_TASA FROM src.RESULT S "
          "JOIN src.RUN R ON R.ID = S.RUN_ID JOIN src.CPR C ON C.ID = R.CPR_ID "
          "WHERE S.N_PRESTAMO = ?1 AND S.REWRITTEN = 1 AND R.CLOSED = 0 AND C.F_Fin > ?2 "
          "ORDER BY C.F_Fin, R.ID LIMIT 1) "
          "WHERE EXISTS (SELECT 1 FROM src.RESULT S JOIN src.RUN R ON R.ID = S.RUN_ID JOIN src.CPR C ON C.ID = R.CPR_ID "
          "WHERE S.N_PRESTAMO = ?1 AND S.REWRITTEN = 1 AND R.CLOSED = 0 AND C.F_Fin > ?2)")
        .bind(1, loan)
        .bind(2, closed_until)
        .run();
    db.exec("COMMIT");
    rollback.done = true;
  }
  db.exec("DETACH DATABASE src");
  return copy;
}

}  // namespace app
