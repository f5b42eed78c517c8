// pgdta-settle-floor DB PERIOD: the floor a settle is measured against. It
// does the reads and writes of `pgdta settle --format csv` on a generated
// database (bench/generator.hpp) and nothing else: the sqlite3 C API,
// prepared statements, one transaction, the loans streamed, each currency's
// values read once, the module's arithmetic in line. It handles what the
// generator writes (ordinary runs, no tracing), not every database.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "floor_deduction.hpp"
#include "host/runtime.hpp"
#include "ledger/postings.hpp"
#include "store/dates.hpp"
#include "store/money.hpp"

namespace {

using store::Money;

// Prints what was being done with the connection's latest error message, then exits with 1. Since
// nothing commits before the end of main, a failure inside the transaction leaves the database as
// it was.
[[noreturn]] void fail(sqlite3* db, const char* doing) {
  std::fprintf(stderr, "pgdta-settle-floor: %s: %s\n", doing, sqlite3_errmsg(db));
  std::exit(1);
}

// Owns one prepared statement for its whole life. Copying is deleted because two owners would
// finalize the same handle.
class Statement {
 public:
  // The persistent flag tells SQLite that the statement will be kept and run many times, as the
  // ones inside the loan loop are.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) != SQLITE_OK) fail(db, sql);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(s_); }
  sqlite3_stmt* operator*() const { return s_; }
  // True means a row is ready, false that the statement has finished. Any other code ends the
  // program, so callers have no error to check.
  bool step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail(db_, sqlite3_sql(s_));
    return false;
  }
  // For statements that return no rows. The reset makes the statement ready for new bindings,
  // which SQLite refuses while a run is still under way.
  void done() {
    step();
    sqlite3_reset(s_);
  }
  // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the bytes must stay alive
  // and unchanged until the statement has run.
  void text(int i, std::string_view t) { sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC); }
  void real(int i, double v) { sqlite3_bind_double(s_, i, v); }
  void integer(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
  // The view points into SQLite's own memory and ends with the next step or reset of this
  // statement. NULL becomes an empty view. The text is asked for before its length, so that the
  // length is that of the converted text.
  [[nodiscard]] std::string_view column_text(int c) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return p == nullptr ? std::string_view() : std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, c)));
  }
  [[nodiscard]] double column_real(int c) const { return sqlite3_column_double(s_, c); }
  [[nodiscard]] std::int64_t column_integer(int c) const { return sqlite3_column_int64(s_, c); }
  // A text that does not parse as a date becomes day 0.
  [[nodiscard]] host::Date column_date(int c) const { return store::parse_iso_date(column_text(c)).value_or(0); }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

using floor_bench::Deduction;
using floor_bench::Loan;
using floor_bench::Parameters;
using floor_bench::real_text;
using floor_bench::trimmed;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pgdta-settle-floor DB PERIOD\n");
    return 2;
  }
  const std::string period = argv[2];
  // As the program does: SQLite's memory statistics off.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3* db = nullptr;
  // Opening initializes the library, so the configuration call has to come before it. Without the
  // create flag a missing file is an error, not a new empty database. NOMUTEX leaves out the
  // connection's lock, as a single thread uses it.
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    fail(db, "open");
  }
  // IMMEDIATE takes the write lock now, before the first read, so no other writer can change the
  // loans between reading and updating them.
  exec(db, "BEGIN IMMEDIATE");

  Statement cpr(db, "SELECT C.F_Fin, T.DIAS_PERIODO FROM CPR C JOIN TNM T ON T.ID = C.TNM_ID WHERE C.ID = ?1");
  cpr.text(1, period);
  if (!cpr.step()) fail(db, "no such period");
  const host::Date end = cpr.column_date(0);
  const double period_days = cpr.column_real(1);

  // The parameters, the payment-date control switch of each, and the values of
  // each currency they index on, read once.
  Statement setting(db, "SELECT VALUE FROM SETTING WHERE NAME = 'Msp:CtlPag' AND rtrim(CONCEPT) IN (?1, '') "
                        "ORDER BY rtrim(CONCEPT) = '' LIMIT 1");
  Statement values(db, "SELECT FECHA, VALOR FROM MNDC WHERE ORIGEN = ?1 ORDER BY FECHA");
  // The transparent comparison lets the loan loop look up a string_view without building a string
  // for each loan.
  std::map<std::string, Parameters, std::less<>> parameters;
  floor_bench::Currencies currencies;
  Statement cmp(db, "SELECT ID, Cpto_k, Cpto_i, TASA, TIPO_TASA, USA_TASA_ADIC, TASA_ADIC, MONEDAINT FROM CMP");
  while (cmp.step()) {
    Parameters p;
    p.capital = cmp.column_text(1);
    p.interest = cmp.column_text(2);
    p.rate = cmp.column_real(3);
    p.indexed = trimmed(cmp.column_text(4)) == "Moneda";
    p.additional = trimmed(cmp.column_text(5)) == "S";
    p.additional_rate = cmp.column_real(6);
    p.currency = trimmed(cmp.column_text(7));
    // The ORDER BY expression is 0 for the concept's own row and 1 for the blank one, so LIMIT 1
    // prefers the own row and falls back to the blank. With neither row, date control is off.
    setting.text(1, trimmed(p.capital));
    p.date_control = setting.step() && trimmed(setting.column_text(0)) == "S";
    // The statement stopped on a row, so it must be reset before the next parameter set can bind
    // its concept.
    sqlite3_reset(*setting);
    // Parameter sets that share a currency read its values once. The entry is created before the
    // query, so a currency without values is not asked for again either.
    if (p.indexed && !currencies.contains(p.currency)) {
      auto& by_day = currencies[p.currency];
      values.text(1, p.currency);
      while (values.step()) by_day.emplace(values.column_date(0), values.column_real(1));
      sqlite3_reset(*values);
    }
    // The move comes last because the bindings above use strings inside p.
    parameters.emplace(std::string(cmp.column_text(0)), std::move(p));
  }

  Statement run(db, "INSERT INTO RUN (CPR_ID, RUN_TYPE, F_ID, CLOSED, DECIMALS) VALUES (?1, '', ?2, 0, 2)");
  // The run is dated with the period's end, not with today's date, so repeated runs write the same
  // date.
  const std::string processing_date = store::iso_date(end);
  run.text(1, period);
  run.text(2, processing_date);
  run.done();
  // Must be read before the first posting is inserted, since each later insert changes the last
  // row id.
  const std::int64_t run_id = sqlite3_last_insert_rowid(db);

  // The balance is the amount less the booked capital of closed runs, kept
  // per loan.
  Statement loans(db, "SELECT N_PRESTAMO, EMPLEADO, CMP_ID, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
                      "F_ULT_DSCTO, CUOTA, round(MSP.MONTO - COALESCE((SELECT K.BOOKED FROM CLOSED_CAPITAL K "
                      "WHERE K.N_PRESTAMO = MSP.N_PRESTAMO), 0.0), 2) FROM MSP ORDER BY EMPLEADO, N_PRESTAMO");
  Statement entry(db, "INSERT INTO TAB_N (RUN_ID, SEQ, N_PRESTAMO, CODIGO, VALOR, AUX_CODIGO, AUX_VALOR, BOOKED, "
                      "ROLE) VALUES (?1, ?2, ?3, ?4, ?5, '', 0, ?6, ?7)");
  // Runs while the loans query is still open on the same table. It changes neither of the columns
  // that query sorts by.
  Statement rewrite(db, "UPDATE MSP SET CUOTA = ?1, TASA = ?2 WHERE N_PRESTAMO = ?3");
  // Counts runs, not postings: a closed run with two capital entries for the loan counts once. The
  // run being written has CLOSED = 0, so its own postings never count.
  Statement booked_before(db, "SELECT count(*) FROM RUN R WHERE R.CLOSED = 1 AND R.SKIPPED = 0 AND EXISTS "
                              "(SELECT 1 FROM TAB_N T WHERE T.RUN_ID = R.ID AND T.N_PRESTAMO = ?1 "
                              "AND T.ROLE = 'K' AND T.BOOKED > 0)");
  Statement result(db, "INSERT INTO RESULT (RUN_ID, N_PRESTAMO, CUOTA, TASA, REWRITTEN, NUMERO, DUE, INTERES, "
                       "CAPITAL, PREV_CUOTA, PREV_TASA, BALANCE) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, ?7, ?8, ?9, ?10, ?11)");

  // The CSV is gathered in memory and printed after the commit, so a run that fails prints none of
  // it.
  std::string out =
      "run,period,employee,loan,due,deduction,interest,capital,balance,computed_installment,rate,paid,status\n";
  // Numbers the postings across the whole run and does not start again for each loan.
  std::int64_t seq = 0;
  while (loans.step()) {
    // Both views point into the current row of loans and hold until its next step. The statements
    // below bind the key without a copy, so they must all run within this pass.
    const std::string_view key = loans.column_text(0);
    const std::string_view employee = loans.column_text(1);
    const Parameters& p = parameters.find(loans.column_text(2))->second;
    // The columns go in by position, so the order of the SELECT and that of Loan's members must
    // change together.
    const Loan loan{loans.column_date(3),    loans.column_integer(4), loans.column_integer(5), loans.column_real(6),
                    loans.column_integer(7), loans.column_date(8),    loans.column_real(9),    loans.column_real(10)};
    // Handed over as a callable, so the query runs only if deduction_of calls it. The count is
    // copied out before the reset, which leaves the statement ready for the next loan.
    const auto booked_before_now = [&] {
      booked_before.text(1, key);
      const std::int64_t before = booked_before.step() ? booked_before.column_integer(0) : 0;
      sqlite3_reset(*booked_before);
      return before;
    };
    const Deduction d = deduction_of(p, loan, end, period_days, currencies, booked_before_now);
    const bool due = d.due;
    const bool rewritten = d.rewritten;
    const double installment = d.installment;
    const double rate = d.rate;
    const double stored = loan.stored;
    const double stored_rate = loan.stored_rate;
    const auto owed = [&loan] { return loan.owed; };
    double interest = 0.0;
    double capital = 0.0;
    int posted = 0;
    // A loan that is not rewritten gets no postings and keeps its row in MSP, but still gets a
    // RESULT row and a CSV line with zero interest and capital.
    if (rewritten) {
      // Interest stands before capital, so it gets the lower SEQ when both are posted.
      const struct {
        std::string_view code;
        double value;
        std::int64_t booked;
        const char* role;
      } parts[] = {{p.interest, d.interest, d.booked_interest, "I"}, {p.capital, d.capital, d.booked_capital, "K"}};
      for (const auto& part : parts) {
        // Written as a negation so that NaN is skipped along with zero and negative values. The
        // sequence advances only after this test and so has no gaps.
        if (!(part.value > 0)) continue;
        entry.integer(1, run_id);
        entry.integer(2, ++seq);
        entry.text(3, key);
        entry.text(4, part.code.substr(0, 4));
        // VALOR takes the amount as computed, BOOKED the whole minor units turned back into a
        // decimal: 12345 at two decimals is 123.45.
        entry.real(5, part.value);
        entry.real(6, Money::of_minor_units(part.booked, 2).real());
        entry.text(7, part.role);
        entry.done();
        ++posted;
      }
      // The totals come from the booked units, not the computed values, so RESULT and the CSV
      // agree with what was booked.
      interest = Money::of_minor_units(d.booked_interest, 2).real();
      capital = Money::of_minor_units(d.booked_capital, 2).real();
      rewrite.real(1, installment);
      rewrite.real(2, rate);
      rewrite.text(3, key);
      rewrite.done();
    }

    result.integer(1, run_id);
    result.text(2, key);
    // Without a rewrite the stored installment and rate are repeated, so they equal the PREV_
    // columns written below.
    result.real(3, rewritten ? installment : stored);
    result.real(4, rewritten ? rate : stored_rate);
    result.integer(5, rewritten ? 1 : 0);
    result.integer(6, due ? 1 : 0);
    result.real(7, interest);
    result.real(8, capital);
    result.real(9, stored);
    result.real(10, stored_rate);
    result.real(11, owed());
    result.done();

    // Paid off overrides due in the CSV, where such a loan shows 0, while RESULT.DUE above keeps
    // the value from deduction_of.
    const bool paid_off = !(owed() > 0);
    // The two commas after the rate leave the paid column empty. The first status that fits wins:
    // a rewritten loan with a balance is "posted" if at least one part was above zero, otherwise
    // "computed".
    out += std::to_string(run_id) + ',' + period + ',' + std::string(employee) + ',' + std::string(key) + ',' +
           (due && !paid_off ? "1," : "0,") + Money::booked(interest + capital, 2).text() + ',' +
           Money::booked(interest, 2).text() + ',' + Money::booked(capital, 2).text() + ',' +
           Money::booked(owed(), 2).text() + ',' + Money::book(rewritten ? installment : stored, 2).text() +
           ',' + real_text(rewritten ? rate : stored_rate) + ",," +
           (paid_off       ? "paid off"
            : posted > 0  ? "posted"
            : rewritten   ? "computed"
            : due         ? "no installment"
                          : "not due") +
           '\n';
  }
  // The run, its postings, the results and the new installments become visible together here.
  exec(db, "COMMIT");
  sqlite3_close(db);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
