#include "checks/load.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "base/savepoint.hpp"
#include "checks/currency_layout.hpp"
#include "checks/events.hpp"
#include "checks/posted_amounts.hpp"
#include "checks/short_pay.hpp"
#include "host/text.hpp"
#include "ledger/bounds.hpp"
#include "ledger/decimals.hpp"
#include "ledger/payroll.hpp"
#include "store/balance.hpp"
#include "store/dates.hpp"
#include "store/layout.hpp"
#include "store/money.hpp"
#include "store/run_store.hpp"

namespace app {

namespace {

using store::Database;
using store::Stmt;

// Reads the columns of one row of one table, noting every problem.
class Row {
 public:
  Row(const Stmt& s, std::vector<Problem>& problems, std::string table, std::string key)
      : s_(s), problems_(problems), table_(std::move(table)), key_(std::move(key)) {}

  void problem(int col, std::string_view column, std::string what) {
    problems_.push_back({table_, key_, std::string(column), stored_text(s_, col, s_.type(col)), std::move(what)});
  }

  host::Date date(int col, std::string_view column) {
    if (s_.is_null(col)) return 0;
    if (s_.type(col) != store::Type::text) {
      problem(col, column, "is not a date (YYYY-MM-DD)");
      return 0;
    }
    const auto day = store::parse_iso_date(s_.text_view(col));
    if (!day) problem(col, column, "is not a date (YYYY-MM-DD)");
    return day.value_or(0);
  }

  std::int32_t int32(int col, std::string_view column) {
    switch (s_.type(col)) {
      case store::Type::integer: {
        const std::int64_t v = s_.integer(col);
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
          problem(col, column, "is outside the 32-bit integer range");
          return 0;
        }
        return static_cast<std::int32_t>(v);
      }
      case store::Type::real:
        problem(col, column, "is not a whole number");
        return 0;
      case store::Type::null:
        problem(col, column, "is missing");
        return 0;
      default:
        problem(col, column, "is not a number");
        return 0;
    }
  }

  double real(int col, std::string_view column, Quantity quantity) {
    switch (s_.type(col)) {
      case store::Type::integer:
      case store::Type::real: {
        const double v = s_.real(col);
        if (const auto what = out_of_bounds(v, quantity)) {
          problem(col, column, *what);
          return 0.0;
        }
        return v;
      }
      case store::Type::null:
        problem(col, column, "is missing");
        return 0.0;
      default:
        problem(col, column, "is not a number");
        return 0.0;
    }
  }

  // Text of at most `width` bytes, trailing blanks aside, which it loses;
  // NULL reads as ''.
  std::string text(int col, std::string_view column, std::size_t width) {
    if (s_.type(col) == store::Type::blob) {
      problem(col, column, "is not text");
      return {};
    }
    const std::string_view stored = s_.text_view(col);
    if (stored.find('\0') != std::string_view::npos) {
      problem(col, column, "holds a NUL character");
      return {};
    }
    std::string t(host::rtrim(stored));
    if (t.size() > width) {
      problem(col, column, fmt::format("is {} bytes long; at most {} fit", t.size(), width));
      t.resize(width);
    }
    return t;
  }

 private:
  const Stmt& s_;
  std::vector<Problem>& problems_;
  std::string table_;
  std::string key_;
};

template <std::size_t N>
constexpr std::size_t width(const host::Text<N>&) {
  return host::Text<N>::capacity;
}

host::CMP load_parameters(Stmt& s, const std::string& id, std::vector<Problem>& problems) {
  host::CMP cmp;
  s.bind(1, id);
  if (!s.step()) {
    s.reset();
    return cmp;
  }
  Row r(s, problems, "CMP", id);
  cmp.Cpto_k = r.text(0, "Cpto_k", width(cmp.Cpto_k));
  cmp.Cpto_i = r.text(1, "Cpto_i", width(cmp.Cpto_i));
  cmp.TASA = r.real(2, "TASA", Quantity::rate);
  cmp.TIPO_TASA = r.text(3, "TIPO_TASA", width(cmp.TIPO_TASA));
  cmp.USA_TASA_ADIC = r.text(4, "USA_TASA_ADIC", width(cmp.USA_TASA_ADIC));
  cmp.TASA_ADIC = r.real(5, "TASA_ADIC", Quantity::rate);
  cmp.MONEDAINT = r.text(6, "MONEDAINT", width(cmp.MONEDAINT));
  s.reset();
  return cmp;
}

// The currency values the module's requests can reach. The rows of a view
// have no rowid: they are counted in date order instead.
void check_currency(Database& db, const std::string& currency, bool rowids, std::vector<Problem>& problems) {
  std::optional<Stmt> s;
  try {
    // Reading may fail (a view over something gone): the savepoint keeps the
    // run's transaction usable on a server.
    Savepoint guard(db);
    s.emplace(db.prepare(rowids ? fmt::format("SELECT {}, FECHA, VALOR FROM MNDC WHERE ORIGEN = ?1", db.entry_order())
                                : "SELECT NULL, FECHA, VALOR FROM MNDC WHERE ORIGEN = ?1 ORDER BY FECHA"));
    s->bind(1, currency);
    const bool any = s->step();
    guard.keep();
    if (!any) return;
  } catch (const store::Error&) {
    return;  // the module's own request will be refused, and the run stopped
  }
  for (std::int64_t row = 1; row == 1 || s->step(); ++row) {
    Row r(*s, problems, "MNDC",
          rowids ? currency_row_key(db.entry_order(), s->integer(0), currency)
                 : fmt::format("row {} of ORIGEN '{}' by FECHA", row, currency));
    // Without its date a value would be passed over and the loan would take
    // its parameters' rate unsaid.
    if (s->is_null(1) || (s->type(1) == store::Type::text && host::rtrim(s->text(1)).empty())) {
      r.problem(1, "FECHA", "is missing: give the date the value holds from (YYYY-MM-DD), or delete the row");
    } else {
      r.date(1, "FECHA");
    }
    // An annual rate of -100 percent or below has no monthly rate.
    if (r.real(2, "VALOR", Quantity::rate) <= -100.0) {
      r.problem(2, "VALOR", "is -100 percent or below, from which no monthly rate follows; correct the value or delete the row");
    }
  }
}

// The period and its payroll type.
void load_period(Database& db, const std::string& period, Scope& scope) {
  std::vector<Problem>& problems = scope.problems;
  Stmt cpr = db.prepare("SELECT TNM_ID, F_Fin FROM CPR WHERE ID = ?1");
  cpr.bind(1, period);
  if (!cpr.step()) throw Failure(Exit::bad_input, fmt::format("there is no period '{}' in CPR", period));
  const std::string tnm_id = cpr.text(0);
  scope.payroll = host::rtrim(tnm_id);
  {
    Row r(cpr, problems, "CPR", period);
    scope.cpr.F_Fin = r.date(1, "F_Fin");
    if (cpr.is_null(1) || (cpr.type(1) == store::Type::text && cpr.text(1).empty())) {
      r.problem(1, "F_Fin", "is missing: the period needs its last day");
    }
  }
  Stmt tnm = db.prepare("SELECT DIAS_PERIODO FROM TNM WHERE ID = ?1");
  tnm.bind(1, tnm_id);
  if (tnm.step()) {
    Row r(tnm, problems, "TNM", tnm_id);
    scope.tnm.DIAS_PERIODO = r.real(0, "DIAS_PERIODO", Quantity::days);
  } else {
    problems.push_back({"CPR", period, "TNM_ID", cpr.is_null(0) ? "NULL" : fmt::format("'{}'", tnm_id),
                        "names no TNM row"});
  }
}

// The checks need no balance, which costs a query of the postings per loan:
// only the calls have it. `without_events` is the balance where EVT holds
// no event that moves one.
enum class Balance { without, with, without_events };

// The checks also read the loan's payroll type; the calls take the loans of
// `payroll` alone. A query of loans `checked` before, which all have
// parameters, gives 0 for "no parameters" without looking.
Stmt loan_query(Database& db, const Selection& selection, int decimals, Balance balance,
                const std::string* payroll = nullptr, bool checked = false) {
  const std::string of_loan = loan_payroll("MSP");
  const std::string balance_column = balance == Balance::with             ? db.balance_of_msp(4)
                                     : balance == Balance::without_events ? db.balance_of_msp_without_events(4)
                                                                          : db.parameter_as(4, store::Kind::integer);
  Stmt loans = db.prepare_stream(fmt::format(
      "SELECT N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, "
      "CUOTA, {4}, {0}{1} FROM MSP WHERE {2}{3} ORDER BY EMPLEADO, N_PRESTAMO",
      balance_column, balance == Balance::without ? fmt::format(", TNM_ID, {}", of_loan) : "", selected_loans(db, selection),
      payroll != nullptr ? fmt::format(" AND {} = ?5", of_loan) : "",
      checked ? "0" : "CASE WHEN CMP_ID IS NULL OR CMP_ID NOT IN (SELECT ID FROM CMP) THEN 1 ELSE 0 END"));
  bind_selection(loans, selection);
  loans.bind(4, decimals);
  if (payroll != nullptr) loans.bind(5, *payroll);
  return loans;
}

// Whether CMP_ID names no CMP row: then the loan has no parameters.
bool without_parameters(const Stmt& loans) { return loans.integer(11) != 0; }

// One row of loan_query, its problems noted.
void read_loan(const Stmt& loans, int decimals, Loan& loan, std::vector<Problem>& problems) {
  loan.key.assign(host::rtrim(loans.text_view(0)));
  Row r(loans, problems, "MSP", loan.key);
  host::MSP& m = loan.msp;
  m.N_PRESTAMO = r.text(0, "N_PRESTAMO", width(m.N_PRESTAMO));
  m.EMPLEADO = r.text(1, "EMPLEADO", width(m.EMPLEADO));
  loan.cmp_id.assign(host::rtrim(loans.text_view(2)));
  if (without_parameters(loans)) r.problem(2, "CMP_ID", "names no CMP row");
  const double amount = r.real(3, "MONTO", Quantity::amount);
  if (amount < 0) r.problem(3, "MONTO", "must not be negative");
  if (!store::is_booked(amount, decimals)) {
    r.problem(3, "MONTO", fmt::format("has more decimals than the {} that money is booked to (setting '{}')",
                                      decimals, kDecimalsSetting));
  }
  loan.balance = loans.real(12);
  m.F_INICIO = r.date(4, "F_INICIO");
  if (loans.is_null(4) || (loans.type(4) == store::Type::text && loans.text_view(4).empty())) {
    r.problem(4, "F_INICIO", "is missing: the loan needs its start date");
  }
  m.Plazo = r.int32(5, "Plazo");
  if (loans.type(5) == store::Type::integer && loans.integer(5) <= 0) r.problem(5, "Plazo", "must be greater than 0");
  m.Amortizacion = r.int32(6, "Amortizacion");
  if (loans.type(6) == store::Type::integer && loans.integer(6) <= 0) r.problem(6, "Amortizacion", "must be greater than 0");
  m.TASA = r.real(7, "TASA", Quantity::rate);
  m.PLAZO_DEDUC = r.int32(8, "PLAZO_DEDUC");
  if (loans.type(8) == store::Type::integer && loans.integer(8) < 0) r.problem(8, "PLAZO_DEDUC", "must not be negative");
  m.F_ULT_DSCTO = r.date(9, "F_ULT_DSCTO");
  m.CUOTA = r.real(10, "CUOTA", Quantity::amount);
}

// One row of loan_query that read_loan found without a problem, read as it
// read it, unchecked.
void read_checked_loan(const Stmt& loans, Loan& loan) {
  const auto trimmed = [&](int col) { return host::rtrim(loans.text_view(col)); };
  const auto date = [&](int col) -> host::Date {
    return loans.is_null(col) ? 0 : store::parse_iso_date(loans.text_view(col)).value_or(0);
  };
  loan.key = trimmed(0);
  host::MSP& m = loan.msp;
  m.N_PRESTAMO = loan.key;
  m.EMPLEADO = trimmed(1);
  loan.cmp_id = trimmed(2);
  loan.balance = loans.real(12);
  m.F_INICIO = date(4);
  m.Plazo = static_cast<std::int32_t>(loans.integer(5));
  m.Amortizacion = static_cast<std::int32_t>(loans.integer(6));
  m.TASA = loans.real(7);
  m.PLAZO_DEDUC = static_cast<std::int32_t>(loans.integer(8));
  m.F_ULT_DSCTO = date(9);
  m.CUOTA = loans.real(10);
}

// The loans and employees a selection names, each with whether a loan was
// found for it: as many as the command names, not as many as the loans.
using Named = std::map<std::string, bool, std::less<>>;

Named named(const std::vector<std::string>& keys) {
  Named out;
  for (const std::string& k : keys) out.emplace(host::rtrim(k), false);
  return out;
}

void found(Named& keys, std::string_view key) {
  if (const auto it = keys.find(key); it != keys.end()) it->second = true;
}

std::vector<std::string> ids_of(Database& db, const char* table, const char* column) {
  std::vector<std::string> ids;
  Stmt s = db.prepare(fmt::format("SELECT DISTINCT rtrim({}) FROM {} ORDER BY 1", column, table));
  while (s.step()) ids.push_back(s.text(0));
  return ids;
}

// The payroll type of a row of the checks' loan_query, NULL when it has none.
bool without_payroll(const Stmt& loans) { return loans.is_null(14); }

// A loan with no stored installment whose parameters give no rate computes
// none, by the module's design: no run ever deducts it.
bool never_deducted(const Stmt& loans, const Loan& loan, const host::CMP& cmp) {
  return loans.real(3) > 0 && !(loan.msp.CUOTA > 0 && std::isfinite(loan.msp.CUOTA)) &&
         !host::is(cmp.TIPO_TASA, "MONEDA") && !(cmp.TASA > 0);
}

// The loans selected and the parameters they name, checked and counted: with
// a period, those of its payroll type.
void load_loans(Database& db, const Selection& selection, Scope& scope, bool of_period) {
  std::vector<Problem>& problems = scope.problems;
  Stmt loans = loan_query(db, selection, scope.decimals, Balance::without);
  Stmt parameters = db.prepare(
      "SELECT Cpto_k, Cpto_i, TASA, TIPO_TASA, USA_TASA_ADIC, TASA_ADIC, MONEDAINT FROM CMP WHERE ID = ?1");
  Named named_loans = named(selection.loans);
  Named named_employees = named(selection.employees);
  const std::vector<std::string> listed = ids_of(db, "TNM", "ID");
  const std::set<std::string, std::less<>> types(listed.begin(), listed.end());
  while (loans.step()) {
    std::string key = loans.text(0);
    key.resize(host::rtrim(key).size());
    Row payroll(loans, problems, "MSP", key);
    if (without_payroll(loans)) {
      payroll.problem(13, "TNM_ID",
                      "leaves the loan in no payroll type, as TNM has more than one; set MSP.TNM_ID to the payroll "
                      "type its deductions are made in (pgdta import --table MSP --replace)");
    } else if (!types.contains(loans.text(14))) {
      payroll.problem(13, "TNM_ID", "names no TNM row");
    } else if (of_period && loans.text(14) != scope.payroll) {
      if (named_loans.contains(key)) {
        problems.push_back({"MSP", key, "TNM_ID", fmt::format("'{}'", loans.text(14)),
                            fmt::format("is the loan's payroll type, and period '{}' is of payroll type '{}': the "
                                        "loan is settled in the periods of its own payroll type",
                                        scope.period, scope.payroll)});
        found(named_loans, key);
      }
      ++scope.of_other_payrolls;
      continue;
    }
    Loan loan;
    read_loan(loans, scope.decimals, loan, problems);
    ++scope.loans;
    found(named_loans, loan.key);
    found(named_employees, host::rtrim(loans.text(1)));
    if (without_parameters(loans)) continue;
    auto cmp = scope.parameters.find(loan.cmp_id);
    if (cmp == scope.parameters.end()) {
      cmp = scope.parameters.emplace(loan.cmp_id, load_parameters(parameters, loan.cmp_id, problems)).first;
    }
    if (never_deducted(loans, loan, cmp->second)) {
      Row(loans, scope.never_deducted, "MSP", loan.key)
          .problem(10, "CUOTA",
                   fmt::format("is no installment, and CMP '{}' gives no rate to compute one (TASA {}, TIPO_TASA "
                               "'{}'): no run ever deducts the loan; set its CUOTA, or a rate in CMP",
                               loan.cmp_id, real_text(cmp->second.TASA), cmp->second.TIPO_TASA));
    }
  }
  for (const std::string& n : selection.loans) {
    if (!named_loans.find(host::rtrim(n))->second) {
      problems.push_back({"MSP", n, "N_PRESTAMO", fmt::format("'{}'", n), "no such loan"});
    }
  }
  for (const std::string& e : selection.employees) {
    if (!named_employees.find(host::rtrim(e))->second) {
      problems.push_back({"MSP", "", "EMPLEADO", fmt::format("'{}'", e),
                          of_period ? fmt::format("no loan of this employee is of payroll type '{}', that of period "
                                                  "'{}'",
                                                  scope.payroll, scope.period)
                                    : std::string("no loan of this employee")});
    }
  }
}

// The currency values of the currencies the parameters look up.
void load_currencies(Database& db, Scope& scope) {
  std::vector<Problem>& problems = scope.problems;
  std::set<std::string> currencies;
  for (const auto& [id, cmp] : scope.parameters) {
    if (host::is(cmp.TIPO_TASA, "MONEDA")) currencies.emplace(host::rtrim(cmp.MONEDAINT));
  }
  if (!currencies.empty()) {
    const CurrencyTable mndc = check_currency_layout(db, problems);
    if (mndc.usable) {
      for (const std::string& c : currencies) check_currency(db, c, mndc.rowids, problems);
    }
  }
}

}  // namespace

Scope load_scope(Database& db, const std::string& period, const Selection& selection) {
  Scope scope;
  scope.period = period;
  scope.decimals = money_decimals(db, scope.problems);
  load_period(db, period, scope);
  load_loans(db, selection, scope, true);
  load_currencies(db, scope);
  check_posted_amounts(db, selection, scope.problems);
  check_events(db, selection, scope.decimals, scope.problems);
  check_deductible(db, period, scope.decimals, scope.problems);
  check_shortfalls(db, selection, scope.decimals, scope.problems);
  return scope;
}

namespace {

// The loans to settle. Unless each is checked again, what the checks found
// holds for the run (nothing else writes the database meanwhile): every loan
// has its parameters, the payroll type needs asking only when the selection
// holds loans of another, and the events only when EVT holds one that moves
// a balance.
Stmt stream_query(Database& db, const Scope& scope, const Selection& selection, bool recheck) {
  if (recheck) return loan_query(db, selection, scope.decimals, Balance::with, &scope.payroll);
  const bool events = db.prepare(store::any_balance_event()).step();
  return loan_query(db, selection, scope.decimals, events ? Balance::with : Balance::without_events,
                    scope.of_other_payrolls > 0 ? &scope.payroll : nullptr, true);
}

}  // namespace

LoanStream::LoanStream(Database& db, const Scope& scope, const Selection& selection)
    : scope_(scope), loans_(stream_query(db, scope, selection, db.server())), recheck_(db.server()) {}

const Loan* LoanStream::next() {
  if (!loans_.step()) return nullptr;
  loan_ = Loan{};
  if (!recheck_) {
    read_checked_loan(loans_, loan_);
    const auto it = scope_.parameters.find(loan_.cmp_id);
    loan_.cmp = !without_parameters(loans_) && it != scope_.parameters.end() ? &it->second : nullptr;
    return &loan_;
  }
  problems_.clear();
  read_loan(loans_, scope_.decimals, loan_, problems_);
  // Only another program could change a loan between the passes.
  if (!problems_.empty()) {
    throw Failure(Exit::failure, fmt::format("loan '{}' was changed by another program after the checks:\n{}\n"
                                             "nothing of the run was kept",
                                             loan_.key, describe(problems_)));
  }
  const auto it = scope_.parameters.find(loan_.cmp_id);
  loan_.cmp = !without_parameters(loans_) && it != scope_.parameters.end() ? &it->second : nullptr;
  return &loan_;
}

std::vector<Problem> check_all(Database& db) {
  Scope scope;
  scope.decimals = money_decimals(db, scope.problems);
  load_loans(db, {}, scope, false);
  for (const std::string& period : ids_of(db, "CPR", "ID")) load_period(db, period, scope);
  Stmt parameters = db.prepare(
      "SELECT Cpto_k, Cpto_i, TASA, TIPO_TASA, USA_TASA_ADIC, TASA_ADIC, MONEDAINT FROM CMP WHERE ID = ?1");
  for (const std::string& id : ids_of(db, "CMP", "ID")) {
    if (!scope.parameters.contains(id)) scope.parameters.emplace(id, load_parameters(parameters, id, scope.problems));
  }
  Stmt tnm = db.prepare("SELECT DIAS_PERIODO FROM TNM WHERE ID = ?1");
  for (const std::string& id : ids_of(db, "TNM", "ID")) {
    tnm.bind(1, id);
    if (tnm.step()) Row(tnm, scope.problems, "TNM", id).real(0, "DIAS_PERIODO", Quantity::days);
    tnm.reset();
  }
  load_currencies(db, scope);
  if (db.table_exists("MNDC")) {
    const CurrencyTable mndc = check_currency_layout(db, scope.problems);
    if (mndc.usable) {
      for (const std::string& c : ids_of(db, "MNDC", "ORIGEN")) check_currency(db, c, mndc.rowids, scope.problems);
    }
  }
  check_posted_amounts(db, {}, scope.problems);
  check_events(db, {}, scope.decimals, scope.problems);
  check_deductible(db, std::nullopt, scope.decimals, scope.problems);
  check_shortfalls(db, {}, scope.decimals, scope.problems);
  // A row reached along several roads is named once.
  std::vector<Problem> out;
  std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;
  for (Problem& p : scope.problems) {
    if (seen.emplace(p.table, std::string(host::rtrim(p.key)), p.column, p.what).second) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace app
