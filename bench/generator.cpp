/*
 * Builds a payroll database from arithmetic on the loan's index alone, so the same shape gives the
 * same rows on each run. generate clears the target, creates the layout, and writes parameters,
 * periods and currency values. It then makes the loans in memory and passes them to write_history,
 * which walks the closed periods oldest first and moves each loan's balance and last deduction on.
 * The loan rows are written after that, because they carry the date the history left behind.
 * Amounts are kept in whole minor units and turned into reals only when written.
 */
#include "generator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/runtime.hpp"
#include "store/balance.hpp"
#include "store/database.hpp"
#include "store/dates.hpp"
#include "store/money.hpp"

namespace bench {
namespace {

// Also written to each run's DECIMALS, so the booked amounts and the decimals a run declares stay
// in step.
constexpr int kDecimals = 2;
// Has to agree with the 15 days given to 'Q' in TNM, which every generated period uses.
constexpr double kDaysOfPeriod = 15.0;

// The last day of the month `back` months before January 2024.
host::Date month_end(int back) {
  // Counts on below 1 for earlier years: back = 1 gives month 0, which becomes year 2023 and m =
  // 12; back = 12 gives -11, January 2023. The division truncates toward zero, hence the shift by
  // 12 before it.
  const int month = 1 - back;  // 1 is January 2024
  const int year = 2024 + (month - 12) / 12;
  const int m = ((month - 1) % 12 + 12) % 12 + 1;
  // The day before the first of the next month, which spares a table of month lengths and gets
  // leap years right; December rolls over to January of the next year.
  return static_cast<host::Date>(host::day_number(m == 12 ? year + 1 : year, m == 12 ? 1 : m + 1, 1) - 1);
}

// The last days of `count` half-month periods, oldest first, the last of them
// 31 January 2024.
std::vector<host::Date> period_ends(int count) {
  std::vector<host::Date> ends(static_cast<std::size_t>(count));
  for (int h = 0; h < count; ++h) {
    // Even steps back are month ends, odd ones the 15th of the same month: h = 0 is 31 January, h
    // = 1 is 15 January, h = 2 is 31 December.
    const host::Date end = h % 2 == 0 ? month_end(h / 2) : month_end(h / 2) - host::day_of_month(month_end(h / 2)) + 15;
    ends[static_cast<std::size_t>(count - 1 - h)] = end;
  }
  return ends;
}

// The payment-date control of a period of kDaysOfPeriod days, as the module
// makes it: a loan paid at another interval is due once its interval has gone
// by since its last deduction, the end of February counting
// as the 30th.
bool due(host::Date end, std::int64_t interval, host::Date last) {
  if (static_cast<double>(interval) == kDaysOfPeriod) return true;
  const int day = host::day_of_month(end);
  // Without this a loan paid every 30 days and last deducted on 31 January would miss the end of
  // February: 29 February 2024 is 29 days on, and the extra day makes it 30, so it is due.
  const int extra = host::month_of(end) == 2 && day >= 28 ? 30 - day : 0;
  return !(static_cast<double>(end + extra) < static_cast<double>(last) + static_cast<double>(interval));
}

// A loan's state while the history is made. `balance` and `last` change from period to period; the
// other fields stay as generated. The first letter of `kind` selects the history's rate and the
// digit that ends the posting codes, which match K1 to K3 and I1 to I3 in CMP.
struct Loan {
  std::string key;
  const char* kind = "FIX";
  bool stored = false;
  std::int64_t interval = 15;
  double amount = 0.0;
  host::Date start = 0;
  std::int64_t balance = 0;  // minor units
  host::Date last = 0;       // last deduction
  [[nodiscard]] double installment() const { return stored ? amount / 10.0 : 0.0; }
  [[nodiscard]] double rate() const { return stored ? 1.5 : 0.0; }
  // The rate of the history's interest: the parameters' for a fixed rate,
  // about a monthly rate of the currency's values for an indexed one.
  [[nodiscard]] double history_rate() const { return kind[0] == 'F' ? 1.5 : 0.7; }
  [[nodiscard]] const char* part() const { return kind[0] == 'F' ? "1" : kind[0] == 'U' ? "2" : "3"; }
};

double real(std::int64_t minor_units) { return store::Money::of_minor_units(minor_units, kDecimals).real(); }

std::string timestamp(host::Date day) { return store::iso_date(day) + "T12:00:00Z"; }

// The closed runs, numbered from 1, with their postings and results; moves
// each loan's balance and last deduction on.
void write_history(store::Database& db, const std::vector<host::Date>& ends, std::vector<Loan>& loans) {
  const auto runs = db.writer("RUN", {"ID", "CPR_ID", "RUN_TYPE", "F_ID", "CLOSED", "SETTLED_AT", "CLOSED_AT",
                                      "DECIMALS", "SKIPPED"});
  const auto posted = db.writer("TAB_N", {"RUN_ID", "SEQ", "N_PRESTAMO", "CODIGO", "VALOR", "AUX_CODIGO", "AUX_VALOR",
                                          "BOOKED", "ROLE"});
  const auto results = db.writer("RESULT", {"RUN_ID", "N_PRESTAMO", "CUOTA", "TASA", "REWRITTEN", "NUMERO", "DUE",
                                            "INTERES", "CAPITAL", "PREV_CUOTA", "PREV_TASA", "BALANCE",
                                            "PREV_F_ULT_DSCTO"});
  for (std::size_t r = 0; r < ends.size(); ++r) {
    const host::Date end = ends[r];
    const std::string day = store::iso_date(end);
    const auto run = static_cast<std::int64_t>(r + 1);
    runs->integer(run).text(day).text("").text(day).integer(1).text(timestamp(end)).text(timestamp(end + 1))
        .integer(kDecimals).integer(0).end_row();
    // Numbering restarts in each run and counts postings, not loans: a deducted loan takes two
    // numbers, a skipped one none.
    std::int64_t seq = 0;
    for (Loan& loan : loans) {
      const std::int64_t before = loan.balance;
      const bool is_due = due(end, loan.interval, loan.last);
      // A skipped loan still gets a result row, but its balance and last deduction stay put, so
      // its interval goes on counting from the same date.
      if (!is_due || before <= 0) {
        results->integer(run).text(loan.key).real(loan.installment()).real(loan.rate()).integer(0).null()
            .integer(is_due ? 1 : 0).real(0.0).real(0.0).real(loan.installment()).real(loan.rate())
            .real(real(before)).null().end_row();
        continue;
      }
      const double rate = loan.history_rate();
      const std::int64_t interest = store::Money::book(real(before) * rate / 100.0, kDecimals).minor_units();
      // Taken from the original amount, so it is the same in each period while interest falls with
      // the balance. A fixed loan of 600.00 posts 3.00 of capital and 9.00 of interest at first,
      // then interest on 597.00. The min keeps the balance from going below zero.
      const std::int64_t capital =
          std::min(store::Money::booked(loan.amount, kDecimals).minor_units() / 200, before);
      const double booked_interest = real(interest);
      const double booked_capital = real(capital);
      posted->integer(run).integer(++seq).text(loan.key).text(fmt::format("I{}", loan.part())).real(booked_interest)
          .text("").real(0.0).real(booked_interest).text("I").end_row();
      posted->integer(run).integer(++seq).text(loan.key).text(fmt::format("K{}", loan.part())).real(booked_capital)
          .text("").real(0.0).real(booked_capital).text("K").end_row();
      results->integer(run).text(loan.key).real(booked_interest + booked_capital).real(rate).integer(1).null()
          .integer(1).real(booked_interest).real(booked_capital).real(loan.installment()).real(loan.rate())
          .real(real(before));
      // Must be written before loan.last moves on below, as the row keeps the date from before
      // this close.
      results->text(store::iso_date(loan.last)).end_row();
      loan.balance -= capital;
      loan.last = end;
    }
  }
  runs->finish();
  posted->finish();
  results->finish();
}

}  // namespace

void generate(const std::string& where, const Shape& shape) {
  // Checked before anything is deleted, so a bad history leaves an existing database as it was.
  if (shape.history < 1 || shape.history > kMaxHistory) {
    throw std::invalid_argument(fmt::format("the history is 1 to {} closed periods, not {}", kMaxHistory,
                                            shape.history));
  }
  if (!store::is_server(where)) {
    // SQLite's side files go with the database, since a journal left from the old file could be
    // applied to the new one. Files that do not exist are passed over.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(where + suffix);
  }
  store::OpenOptions options;
  options.mode = store::Database::Mode::create;
  const std::unique_ptr<store::Database> opened = store::open(where, options);
  store::Database& db = *opened;
  if (db.server()) {
    store::Transaction drop(db);
    db.drop_tables();
    // Committed on its own, so a failure further on does not bring the old tables back.
    drop.commit();
  }
  db.create_layout();
  // Stays ahead of the transaction: SQLite cannot switch into or out of WAL mode inside one.
  if (!db.server()) db.exec("PRAGMA journal_mode = DELETE");
  store::Transaction tx(db);
  db.exec(R"sql(
INSERT INTO TNM VALUES ('Q', 15);
INSERT INTO CMP VALUES ('FIX', 'K1', 'I1', 1.5, 'Fija', '', 0, ''),
                       ('USD', 'K2', 'I2', 9.0, 'Moneda', 'S', 2.0, 'USD'),
                       ('EUR', 'K3', 'I3', 7.0, 'Moneda', '', 0, 'EUR');
INSERT INTO SETTING VALUES ('Msp:CtlPag', '', 'S');
)sql");
  const std::vector<host::Date> ends = period_ends(shape.history);
  {
    const auto periods = db.writer("CPR", {"ID", "TNM_ID", "F_Fin"});
    for (const host::Date end : ends) periods->text(store::iso_date(end)).text("Q").text(store::iso_date(end)).end_row();
    // The period to settle has its row here but no run, as write_history is given only `ends`.
    periods->text(kPeriod).text("Q").text(kPeriod).end_row();
    periods->finish();
  }

  // The currency values end on 31 December before the first period.
  const std::int64_t last_year = host::civil_date(ends.front()).year - 1;
  const auto last_day = static_cast<host::Date>(host::day_number(last_year, 12, 31));
  // With one closed period and one year the values run from 1 January to 31 December 2023, so
  // `days` is 365.
  const auto first_day = static_cast<host::Date>(host::day_number(last_year + 1 - shape.years, 1, 1));
  const host::Date days = last_day - first_day + 1;
  {
    const auto currency = db.writer("MNDC", {"FECHA", "VALOR", "ORIGEN"});
    for (host::Date d = 0; d < days; ++d) {
      const std::string day = store::iso_date(first_day + d);
      currency->text(day).real(8.0 + d % 50 * 0.1).text("USD").end_row();
      currency->text(day).real(6.0 + d % 30 * 0.1).text("EUR").end_row();
    }
    currency->finish();
  }

  // Every loan was last deducted, before the history, at the end of the
  // month before its first period: those paid every 30 days are due at the
  // ends of months, whether the history starts on a 15th or a last day.
  const host::Date before_history = ends.front() - host::day_of_month(ends.front());
  const char* mixed[] = {"FIX", "FIX", "USD", "EUR"};
  const char* indexed[] = {"USD", "EUR"};
  std::vector<Loan> loans(static_cast<std::size_t>(shape.loans));
  for (std::int64_t i = 0; i < shape.loans; ++i) {
    Loan& loan = loans[static_cast<std::size_t>(i)];
    loan.key = fmt::format("L{:07}", i);
    // The cycles of 4 for kind and 3 for interval share no factor, so the mix of both repeats
    // every 12 loans. Stored installments fall only on FIX loans, as i % 4 == 0 picks the first
    // entry of `mixed`.
    loan.kind = shape.rates == Rates::mixed ? mixed[i % 4] : shape.rates == Rates::fixed ? "FIX" : indexed[i % 2];
    loan.stored = shape.rates == Rates::mixed && i % 4 == 0;
    loan.interval = i % 3 == 0 ? 30 : 15;
    loan.amount = 500.0 + static_cast<double>(i % 97) * 100.0;
    // Falls within the days written to MNDC, so an indexed loan finds a value on its start date.
    loan.start = first_day + static_cast<host::Date>(i % days);
    loan.balance = store::Money::booked(loan.amount, kDecimals).minor_units();
    loan.last = before_history;
  }
  write_history(db, ends, loans);

  const auto writer = db.writer("MSP", {"N_PRESTAMO", "EMPLEADO", "CMP_ID", "MONTO", "F_INICIO", "Plazo",
                                        "Amortizacion", "TASA", "PLAZO_DEDUC", "F_ULT_DSCTO", "CUOTA", "TNM_ID"});
  // Two neighbouring loans share an employee. MONTO stays the original amount; the reduced balance
  // is not written here.
  for (std::size_t i = 0; i < loans.size(); ++i) {
    const Loan& loan = loans[i];
    writer->text(loan.key)
        .text(fmt::format("E{:06}", i / 2))
        .text(loan.kind)
        .real(loan.amount)
        .text(store::iso_date(loan.start))
        .integer(static_cast<std::int64_t>(360 + 360 * (i % 3)))
        .integer(loan.interval)
        .real(loan.rate())
        .integer(0);
    writer->text(store::iso_date(loan.last)).real(loan.installment()).text("Q").end_row();
  }
  writer->finish();
  db.continue_numbering();
  db.exec(store::rebuild_closed_capital());
  tx.commit();
  // PostgreSQL plans from gathered statistics, so they are refreshed after the bulk load rather
  // than left to autovacuum during a timing run.
  if (db.server()) db.exec("ANALYZE");
}

}  // namespace bench
