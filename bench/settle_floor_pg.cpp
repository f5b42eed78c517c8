// pgdta-settle-floor-pg URI PERIOD: the floor a settle on PostgreSQL is
// measured against, as pgdta-settle-floor is on SQLite: the same reads and
// writes with libpq alone, in one transaction without JIT, the loans read
// through a cursor a batch at a time, each batch's postings, results and
// rewritten installments sent with COPY, each currency's values read once and
// the module's arithmetic in line. It handles what the generator writes
// (ordinary runs, no tracing, no events), not every database.
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "floor_deduction.hpp"
#include "host/runtime.hpp"
#include "ledger/postings.hpp"
#include "store/dates.hpp"
#include "store/money.hpp"

namespace {

using store::Money;

// Shared by all the helpers below. main sets it before it calls the first of them.
PGconn* conn = nullptr;

// Exiting drops the connection, and the server rolls back a transaction that was not committed.
[[noreturn]] void fail(const std::string& doing) {
  std::fprintf(stderr, "pgdta-settle-floor-pg: %s: %s\n", doing.c_str(), PQerrorMessage(conn));
  std::exit(1);
}

// Lets unique_ptr free a result with PQclear, so the early returns and loop passes below need no
// cleanup of their own.
struct Clear {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, Clear>;

// Sends one statement with its parameters as text and gets text back; the server infers the
// parameter types. The pointers refer to the caller's strings, which outlive the call. An empty
// string is sent as an empty string, so NULL cannot be passed this way. Both a command and a query
// count as success, which INSERT ... RETURNING needs.
Result run(const std::string& sql, const std::vector<std::string>& params = {}) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  Result r(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                        0));
  const ExecStatusType s = PQresultStatus(r.get());
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) fail(sql);
  return r;
}

// The name belongs to the session, and run_prepared uses it to run the statement without having it
// parsed again.
void prepare(const char* name, const std::string& sql) {
  Result r(PQprepare(conn, name, sql.c_str(), 0, nullptr));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(sql);
}

Result run_prepared(const char* name, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  Result r(PQexecPrepared(conn, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK && PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(name);
  return r;
}

// Sends rows in COPY's text format: tabs between fields, a newline after each row and \N for NULL.
// With no rows it returns at once and saves the round trips.
void copy_in(const char* table_and_columns, const std::string& rows) {
  if (rows.empty()) return;
  Result start(PQexec(conn, (std::string("COPY ") + table_and_columns + " FROM STDIN").c_str()));
  if (PQresultStatus(start.get()) != PGRES_COPY_IN) fail(table_and_columns);
  // A result of 1 means only that the data was handed to libpq, not that the server accepted the
  // rows. The length is an int, which the batches of main keep small.
  if (PQputCopyData(conn, rows.data(), static_cast<int>(rows.size())) != 1 || PQputCopyEnd(conn, nullptr) != 1) {
    fail(table_and_columns);
  }
  // The server's verdict on the rows, such as a broken constraint, arrives here. The loop after it
  // reads on until null, which is how libpq marks the command as finished.
  Result done(PQgetResult(conn));
  if (PQresultStatus(done.get()) != PGRES_COMMAND_OK) fail(table_and_columns);
  while (PGresult* more = PQgetResult(conn)) PQclear(more);
}

// libpq gives an empty string for NULL, which strtod turns into 0; the integer version below does
// the same.
double real_of(const PGresult* r, int row, int col) { return std::strtod(PQgetvalue(r, row, col), nullptr); }
std::int64_t integer_of(const PGresult* r, int row, int col) { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); }
// The view points into the result and ends when that result is cleared.
std::string_view text_of(const PGresult* r, int row, int col) {
  return {PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col))};
}
// Both NULL and a text that does not parse become day 0.
host::Date date_of(const PGresult* r, int row, int col) {
  return PQgetisnull(r, row, col) ? 0 : store::parse_iso_date(text_of(r, row, col)).value_or(0);
}

}  // namespace

using floor_bench::Deduction;
using floor_bench::Loan;
using floor_bench::Parameters;
using floor_bench::real_text;
using floor_bench::trimmed;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pgdta-settle-floor-pg URI PERIOD\n");
    return 2;
  }
  const std::string period = argv[2];
  // A failed connection still returns an object that holds the error message, so the status has to
  // be checked.
  conn = PQconnectdb(argv[1]);
  if (PQstatus(conn) != CONNECTION_OK) fail("connect");
  // Besides making the writes one unit, the open transaction is what SET LOCAL and the cursor
  // below depend on: both end with it.
  run("BEGIN");
  run("SET LOCAL jit = off");

  // The period is expected to match exactly one row; none or several end the program.
  Result cpr = run("SELECT C.F_Fin, T.DIAS_PERIODO FROM CPR C JOIN TNM T ON T.ID = C.TNM_ID WHERE C.ID = $1",
                   {period});
  if (PQntuples(cpr.get()) != 1) fail("no such period");
  const host::Date end = date_of(cpr.get(), 0, 0);
  const double period_days = real_of(cpr.get(), 0, 1);

  std::map<std::string, Parameters, std::less<>> parameters;
  floor_bench::Currencies currencies;
  Result cmp = run("SELECT ID, Cpto_k, Cpto_i, TASA, TIPO_TASA, USA_TASA_ADIC, TASA_ADIC, MONEDAINT FROM CMP");
  for (int i = 0; i < PQntuples(cmp.get()); ++i) {
    Parameters p;
    p.capital = text_of(cmp.get(), i, 1);
    p.interest = text_of(cmp.get(), i, 2);
    p.rate = real_of(cmp.get(), i, 3);
    p.indexed = trimmed(text_of(cmp.get(), i, 4)) == "Moneda";
    p.additional = trimmed(text_of(cmp.get(), i, 5)) == "S";
    p.additional_rate = real_of(cmp.get(), i, 6);
    p.currency = trimmed(text_of(cmp.get(), i, 7));
    // False sorts before true, so the concept's own row comes ahead of the blank one and LIMIT 1
    // takes the blank only as a fallback.
    Result setting = run("SELECT VALUE FROM SETTING WHERE NAME = 'Msp:CtlPag' AND rtrim(CONCEPT) IN ($1, '') "
                         "ORDER BY rtrim(CONCEPT) = '' LIMIT 1",
                         {std::string(trimmed(p.capital))});
    p.date_control = PQntuples(setting.get()) > 0 && trimmed(text_of(setting.get(), 0, 0)) == "S";
    // The entry is made before the query, so each currency is asked for once, even when it has no
    // values or several parameter sets index on it.
    if (p.indexed && !currencies.contains(p.currency)) {
      auto& by_day = currencies[p.currency];
      Result values = run("SELECT FECHA, VALOR FROM MNDC WHERE ORIGEN = $1 ORDER BY FECHA", {p.currency});
      for (int v = 0; v < PQntuples(values.get()); ++v) {
        by_day.emplace(date_of(values.get(), v, 0), real_of(values.get(), v, 1));
      }
    }
    parameters.emplace(std::string(text_of(cmp.get(), i, 0)), std::move(p));
  }

  const std::string processing_date = store::iso_date(end);
  // RETURNING hands back the new run's ID in the same round trip.
  Result inserted = run("INSERT INTO RUN (CPR_ID, RUN_TYPE, F_ID, CLOSED, DECIMALS) VALUES ($1, '', $2, 0, 2) "
                        "RETURNING ID",
                        {period, processing_date});
  const std::int64_t run_id = integer_of(inserted.get(), 0, 0);
  const std::string run_text = std::to_string(run_id);
  // Collects the new installments and rates so that one UPDATE can apply them at the end. The
  // bpchar type ignores trailing blanks when keys are compared, and the table vanishes at the
  // commit.
  run("CREATE TEMPORARY TABLE FLOOR_REWRITE (N_PRESTAMO bpchar, CUOTA double precision, TASA double precision) "
      "ON COMMIT DROP");
  // Prepared once because it may run for many loans. It counts closed runs that booked capital for
  // the loan, so the open run written here never counts.
  prepare("booked_before",
          "SELECT count(*) FROM RUN R WHERE R.CLOSED = 1 AND R.SKIPPED = 0 AND EXISTS (SELECT 1 FROM TAB_N T "
          "WHERE T.RUN_ID = R.ID AND T.N_PRESTAMO = $1 AND T.ROLE = 'K' AND T.BOOKED > 0)");
  // The balance is the amount less the booked capital of closed runs, kept
  // per loan.
  run("DECLARE loans NO SCROLL CURSOR FOR SELECT N_PRESTAMO, EMPLEADO, CMP_ID, F_INICIO, Plazo, Amortizacion, TASA, "
      "PLAZO_DEDUC, F_ULT_DSCTO, CUOTA, round((MSP.MONTO - COALESCE((SELECT K.BOOKED FROM CLOSED_CAPITAL K "
      "WHERE K.N_PRESTAMO = MSP.N_PRESTAMO), 0.0))::numeric, 2)::double precision FROM MSP ORDER BY EMPLEADO, "
      "N_PRESTAMO");

  std::string out =
      "run,period,employee,loan,due,deduction,interest,capital,balance,computed_installment,rate,paid,status\n";
  // Runs on across loans and batches, so a number is not used twice within the run.
  std::int64_t seq = 0;
  // Declared outside the loop so that clearing them for each batch keeps their memory for the
  // next.
  std::string entries, results, rewrites;
  while (true) {
    // Each fetch is complete before the loop goes on, which leaves the connection free for the
    // count queries and the COPY commands in between. An empty fetch ends the loop: 100000 loans
    // take 50 full batches and one empty one.
    Result batch = run("FETCH FORWARD 2000 FROM loans");
    const PGresult* b = batch.get();
    const int rows = PQntuples(b);
    if (rows == 0) break;
    entries.clear(), results.clear(), rewrites.clear();
    for (int i = 0; i < rows; ++i) {
      // Points into the batch, which lives until the end of this pass of the outer loop; the
      // buffers below take copies.
      const std::string_view key = text_of(b, i, 0);
      const std::string_view employee = text_of(b, i, 1);
      const Parameters& p = parameters.find(text_of(b, i, 2))->second;
      // Filled by position from columns 3 to 10, so the cursor's column order and Loan must change
      // together.
      const Loan loan{date_of(b, i, 3),    integer_of(b, i, 4), integer_of(b, i, 5), real_of(b, i, 6),
                      integer_of(b, i, 7), date_of(b, i, 8),    real_of(b, i, 9),    real_of(b, i, 10)};
      // Each call is a round trip to the server, made only if deduction_of asks for the count.
      const auto booked_before = [&] {
        Result before = run_prepared("booked_before", {std::string(key)});
        return integer_of(before.get(), 0, 0);
      };
      const Deduction d = deduction_of(p, loan, end, period_days, currencies, booked_before);
      const bool due = d.due;
      const bool rewritten = d.rewritten;
      const double installment = d.installment;
      const double rate = d.rate;
      const double stored = loan.stored;
      const double stored_rate = loan.stored_rate;
      const double owed = loan.owed;
      double interest = 0.0;
      double capital = 0.0;
      int posted = 0;
      if (rewritten) {
        const struct {
          std::string_view code;
          double value;
          std::int64_t booked;
          const char* role;
        } parts[] = {{p.interest, d.interest, d.booked_interest, "I"}, {p.capital, d.capital, d.booked_capital, "K"}};
        for (const auto& part : parts) {
          // The negated test also skips NaN. A skipped part uses up no sequence number.
          if (!(part.value > 0)) continue;
          // The fields follow the column list given to copy_in below; the empty field and the 0
          // are AUX_CODIGO and AUX_VALOR. They are not escaped, so keys and codes must hold no
          // tab, newline or backslash.
          entries += run_text + '\t' + std::to_string(++seq) + '\t' + std::string(key) + '\t' +
                     std::string(part.code.substr(0, 4)) + '\t' + real_text(part.value) + "\t\t0\t" +
                     real_text(Money::of_minor_units(part.booked, 2).real()) + '\t' + part.role + '\n';
          ++posted;
        }
        // Taken from the booked units rather than the computed values, so that RESULT and the CSV
        // match the BOOKED column.
        interest = Money::of_minor_units(d.booked_interest, 2).real();
        capital = Money::of_minor_units(d.booked_capital, 2).real();
        rewrites += std::string(key) + '\t' + real_text(installment) + '\t' + real_text(rate) + '\n';
      }
      // Written for every loan, rewritten or not; without a rewrite the current and previous
      // values are the same. The \N is the NULL for NUMERO.
      results += run_text + '\t' + std::string(key) + '\t' + real_text(rewritten ? installment : stored) + '\t' +
                 real_text(rewritten ? rate : stored_rate) + '\t' + (rewritten ? "1" : "0") + "\t\\N\t" +
                 (due ? "1" : "0") + '\t' + real_text(interest) + '\t' + real_text(capital) + '\t' +
                 real_text(stored) + '\t' + real_text(stored_rate) + '\t' + real_text(owed) + '\n';

      // True for a balance of zero or below. It turns the CSV's due column to 0 and decides the
      // status first, but leaves the DUE value in results as it was.
      const bool paid_off = !(owed > 0);
      // Employee and loan are trimmed for the CSV only; the rows sent to the tables keep the key
      // as it was read, blanks included.
      out += run_text + ',' + period + ',' + std::string(trimmed(employee)) + ',' + std::string(trimmed(key)) + ',' +
             (due && !paid_off ? "1," : "0,") + Money::booked(interest + capital, 2).text() + ',' +
             Money::booked(interest, 2).text() + ',' + Money::booked(capital, 2).text() + ',' +
             Money::booked(owed, 2).text() + ',' + Money::book(rewritten ? installment : stored, 2).text() + ',' +
             real_text(rewritten ? rate : stored_rate) + ",," +
             (paid_off      ? "paid off"
              : posted > 0 ? "posted"
              : rewritten  ? "computed"
              : due        ? "no installment"
                           : "not due") +
             '\n';
    }
    // The batch's rows go out before the next fetch, so memory for them is bounded by 2000 loans.
    // Only the CSV text grows with the whole run.
    copy_in("TAB_N (RUN_ID, SEQ, N_PRESTAMO, CODIGO, VALOR, AUX_CODIGO, AUX_VALOR, BOOKED, ROLE)", entries);
    copy_in("RESULT (RUN_ID, N_PRESTAMO, CUOTA, TASA, REWRITTEN, NUMERO, DUE, INTERES, CAPITAL, PREV_CUOTA, "
            "PREV_TASA, BALANCE)",
            results);
    copy_in("FLOOR_REWRITE (N_PRESTAMO, CUOTA, TASA)", rewrites);
  }
  run("CLOSE loans");
  // One joined statement replaces an update for each loan. Loans without a row in FLOOR_REWRITE
  // keep their installment and rate.
  run("UPDATE MSP SET CUOTA = W.CUOTA, TASA = W.TASA FROM FLOOR_REWRITE W WHERE MSP.N_PRESTAMO = W.N_PRESTAMO");
  run("COMMIT");
  PQfinish(conn);
  // Printed only after the commit has succeeded, so the output never describes a run that was
  // rolled back.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
