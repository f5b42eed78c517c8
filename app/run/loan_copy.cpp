#include "run/loan_copy.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <set>

#include "ledger/period_order.hpp"
#include "store/balance.hpp"
#include "store/dates.hpp"
#include "store/event_kind.hpp"
#include "store/run_state.hpp"
#include "tables/table_info.hpp"

namespace app {
namespace {

using store::Database;
using store::Stmt;

// What the copy's queries select by: ?1 the loan, ?2 the payroll type, ?3 the
// end of the payroll's last closed period, ?4 the end of the first period
// left to settle.
struct Selected {
  const std::string& loan;
  const std::string& payroll;
  const std::string& closed_until;
  const std::string& first_end;
};

// Copies the rows of `table` in `source` that `where` selects into `copy`;
// returns the first column of each row copied.
std::vector<std::string> copy_rows(Database& source, Database& copy, const std::string& table,
                                   const std::string& where, const Selected& by, const char* order = "",
                                   const std::set<std::string>& except = {}) {
  std::vector<std::string> names;
  for (const TableColumn& c : table_columns(copy, table)) names.push_back(c.name);
  // The parameters the query uses, numbered from 1 in turn: a server must
  // know the type of every parameter, so none may be left unused.
  std::string numbered = where;
  std::vector<const std::string*> values;
  const std::pair<const char*, const std::string*> parameters[] = {
      {"?1", &by.loan}, {"?2", &by.payroll}, {"?3", &by.closed_until}, {"?4", &by.first_end}};
  for (const auto& [from, value] : parameters) {
    if (numbered.find(from) == std::string::npos) continue;
    values.push_back(value);
    const std::string to = fmt::format("?{}", values.size());
    for (std::size_t at = numbered.find(from); at != std::string::npos; at = numbered.find(from, at + to.size())) {
      numbered.replace(at, 2, to);
    }
  }
  Stmt s = source.prepare(fmt::format("SELECT {} FROM {} WHERE {} {}", fmt::join(names, ", "), table, numbered, order));
  for (std::size_t i = 0; i < values.size(); ++i) s.bind(static_cast<int>(i + 1), *values[i]);
  const std::unique_ptr<store::RowWriter> rows = copy.writer(table, names);
  std::vector<std::string> firsts;
  while (s.step()) {
    if (except.contains(s.text(0))) continue;
    for (int c = 0; c < static_cast<int>(names.size()); ++c) {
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

using Value = std::optional<double>;

// A value that is no number equals none, so no write-back is undone on it.
Value value(Stmt& s, int column) {
  switch (s.type(column)) {
    case store::Type::null:
      return std::nullopt;
    case store::Type::integer:
    case store::Type::real:
      return s.real(column);
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

// A date column as ISO text; '' when it holds no date.
std::string iso(Stmt& s, int column) {
  if (s.type(column) != store::Type::text) return {};
  const auto day = store::parse_iso_date(s.text(column));
  return day && *day > 0 ? store::iso_date(*day) : std::string();
}

std::string text_or_empty(Stmt& s, int column) { return s.is_null(column) ? std::string() : s.text(column); }

// What the loan's CUOTA and TASA become once its open ordinary runs in the
// periods left to settle are replaced, each undone as replacing it undoes
// it (undo_write_back.hpp), the latest first; and the end of the earliest
// of those runs ('' for none).
struct Replaced {
  Value cuota;
  Value tasa;
  bool undone = false;  // some run's write-back was undone
  std::string first_end;
};

Replaced replace_open_runs(Database& source, const std::string& loan, const std::string& payroll,
                           const std::string& closed_until, Value cuota, Value tasa) {
  Stmt runs = source.prepare(fmt::format(
      "SELECT R.RUN_TYPE, C.F_Fin, S.REWRITTEN, S.CUOTA, S.TASA, S.PREV_CUOTA, S.PREV_TASA "
      "FROM RESULT S JOIN RUN R ON R.ID = S.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID "
      "WHERE S.N_PRESTAMO = ?1 AND {} AND rtrim(C.TNM_ID) = rtrim(?2) AND C.F_Fin > ?3 "
      "ORDER BY R.ID DESC",
      store::open_run("R")));
  runs.bind(1, loan).bind(2, payroll).bind(3, closed_until);
  Replaced out{cuota, tasa, false, {}};
  while (runs.step()) {
    if (store::is_recompute_run(text_or_empty(runs, 0))) continue;
    const std::string end = iso(runs, 1);
    if (!end.empty() && (out.first_end.empty() || end < out.first_end)) out.first_end = end;
    if (runs.is_null(2) || runs.integer(2) != 1) continue;
    if (out.cuota == value(runs, 3) && out.tasa == value(runs, 4)) {
      out.cuota = value(runs, 5);
      out.tasa = value(runs, 6);
      out.undone = true;
    }
  }
  return out;
}

void bind_value(Stmt& s, int index, const Value& v) {
  if (v) {
    s.bind(index, *v);
  } else {
    s.bind_null(index);
  }
}

}  // namespace

LoanCopy copy_loan(Database& source, const std::string& loan, const std::string& payroll) {
  LoanCopy copy;
  copy.payroll = payroll;
  store::OpenOptions memory;
  memory.mode = Database::Mode::create;
  copy.db = store::open(":memory:", memory);
  Database& db = *copy.db;
  db.create_layout();
  const Database::Relation mndc = source.relation("MNDC");
  if (!mndc.exists) db.exec("DROP TABLE MNDC");

  {
    // A skipped period is a closed run without postings.
    Stmt closed = source.prepare(fmt::format(
        "SELECT max(C.F_Fin) FROM RUN R JOIN CPR C ON C.ID = R.CPR_ID WHERE {} AND rtrim(C.TNM_ID) = rtrim(?1)",
        store::closed_run("R")));
    closed.bind(1, payroll);
    if (closed.step()) copy.closed_until = text_or_empty(closed, 0);
    Stmt last = source.prepare("SELECT max(F_Fin) FROM CPR WHERE rtrim(TNM_ID) = rtrim(?1)");
    last.bind(1, payroll);
    if (last.step()) copy.last_end = text_or_empty(last, 0);
  }
  Replaced replaced;
  {
    Stmt msp = source.prepare("SELECT F_INICIO, CUOTA, TASA FROM MSP WHERE N_PRESTAMO = ?1");
    msp.bind(1, loan);
    if (msp.step()) {
      // A start that is no date is left to settle's checks, which name it.
      copy.first_end = iso(msp, 0);
      replaced = replace_open_runs(source, loan, payroll, copy.closed_until, value(msp, 1), value(msp, 2));
    }
    if (replaced.first_end > copy.first_end) copy.first_end = replaced.first_end;
  }

  const Selected by{loan, payroll, copy.closed_until, copy.first_end};
  store::Transaction tx(db);
  copy_rows(source, db, "SETTING", "1 = 1", by);
  copy_rows(source, db, "TNM", "rtrim(ID) = rtrim(?2)", by);
  copy_rows(source, db, "MSP", "N_PRESTAMO = ?1", by);
  copy_rows(source, db, "CMP", "ID = (SELECT CMP_ID FROM MSP WHERE N_PRESTAMO = ?1)", by);
  if (mndc.exists) {
    const std::string order = mndc.entry_numbered ? fmt::format("ORDER BY {}", source.entry_order()) : "";
    copy_rows(source, db, "MNDC",
              "ORIGEN = (SELECT C.MONEDAINT FROM CMP C JOIN MSP M ON M.CMP_ID = C.ID WHERE M.N_PRESTAMO = ?1)", by,
              order.c_str());
  }
  const std::string closed_runs = fmt::format(
      "(SELECT R.ID FROM RUN R WHERE {} AND (EXISTS (SELECT 1 FROM TAB_N T WHERE T.RUN_ID = R.ID "
      "AND T.N_PRESTAMO = ?1) OR R.ID IN (SELECT S.RUN_ID FROM SHORTFALL S WHERE S.N_PRESTAMO = ?1)))",
      store::closed_run("R"));
  const std::vector<std::string> periods =
      copy_rows(source, db, "CPR", fmt::format("ID IN (SELECT CPR_ID FROM RUN WHERE ID IN {})", closed_runs), by);
  copy_rows(source, db, "RUN", fmt::format("ID IN {}", closed_runs), by);
  copy_rows(source, db, "TAB_N", fmt::format("N_PRESTAMO = ?1 AND RUN_ID IN {}", closed_runs), by);
  copy_rows(source, db, "SHORTFALL", fmt::format("N_PRESTAMO = ?1 AND RUN_ID IN {}", closed_runs), by);
  copy_rows(source, db, "CPR", "rtrim(TNM_ID) = rtrim(?2) AND F_Fin > ?3 AND F_Fin >= ?4", by, "ORDER BY F_Fin, ID",
            std::set<std::string>(periods.begin(), periods.end()));
  // Its write-offs, and its holds of the periods left to settle.
  copy_rows(source, db, "EVT",
            fmt::format("N_PRESTAMO = ?1 AND (KIND <> '{}' OR CPR_ID IN (SELECT ID FROM CPR WHERE "
                        "rtrim(TNM_ID) = rtrim(?2) AND F_Fin > ?3 AND F_Fin >= ?4))",
                        store::kHoldEvent),
            by);
  if (replaced.undone) {
    Stmt restore = db.prepare("UPDATE MSP SET CUOTA = ?1, TASA = ?2 WHERE N_PRESTAMO = ?3");
    bind_value(restore, 1, replaced.cuota);
    bind_value(restore, 2, replaced.tasa);
    restore.bind(3, loan).run();
  }
  db.exec(store::rebuild_closed_capital());
  tx.commit();
  return copy;
}

}  // namespace app
