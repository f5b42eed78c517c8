#include "generator.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "host/runtime.hpp"
#include "store/database.hpp"
#include "store/dates.hpp"

namespace bench {

void generate(const std::string& where, const Shape& shape) {
  if (!store::is_server(where)) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(where + suffix);
  }
  store::OpenOptions options;
  options.mode = store::Database::Mode::create;
  const std::unique_ptr<store::Database> opened = store::open(where, options);
  store::Database& db = *opened;
  if (db.server()) {
    store::Transaction drop(db);
    db.drop_tables();
    drop.commit();
  }
  db.create_layout();
  if (!db.server()) db.exec("PRAGMA journal_mode = DELETE");
  store::Transaction tx(db);
  db.exec(R"sql(
INSERT INTO TNM VALUES ('Q', 15);
INSERT INTO CPR VALUES ('2024-01-31', 'Q', '2024-01-31'), ('2024-02-15', 'Q', '2024-02-15');
INSERT INTO CMP VALUES ('FIX', 'K1', 'I1', 1.5, 'Fija', '', 0, ''),
                       ('USD', 'K2', 'I2', 9.0, 'Moneda', 'S', 2.0, 'USD'),
                       ('EUR', 'K3', 'I3', 7.0, 'Moneda', '', 0, 'EUR');
INSERT INTO SETTING VALUES ('Msp:CtlPag', '', 'S');
INSERT INTO RUN (ID, CPR_ID, RUN_TYPE, F_ID, CLOSED) VALUES (1, '2024-01-31', '', '2024-01-31', 1);
)sql");

  const auto last_day = static_cast<host::Date>(host::day_number(2023, 12, 31));
  const auto first_day = static_cast<host::Date>(host::day_number(2024 - shape.years, 1, 1));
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

  const auto loan = db.writer("MSP", {"N_PRESTAMO", "EMPLEADO", "CMP_ID", "MONTO", "F_INICIO", "Plazo", "Amortizacion",
                                      "TASA", "PLAZO_DEDUC", "F_ULT_DSCTO", "CUOTA"});
  const auto posted = db.writer("TAB_N", {"RUN_ID", "SEQ", "N_PRESTAMO", "CODIGO", "VALOR", "AUX_CODIGO", "AUX_VALOR",
                                          "BOOKED", "ROLE"});
  const char* mixed[] = {"FIX", "FIX", "USD", "EUR"};
  const char* indexed[] = {"USD", "EUR"};
  std::int64_t seq = 0;
  for (std::int64_t i = 0; i < shape.loans; ++i) {
    const std::string key = fmt::format("L{:07}", i);
    const char* kind = shape.rates == Rates::mixed ? mixed[i % 4] : shape.rates == Rates::fixed ? "FIX" : indexed[i % 2];
    const bool stored = shape.rates == Rates::mixed && i % 4 == 0;
    const std::int64_t interval = i % 3 == 0 ? 30 : 15;
    const double amount = 500.0 + static_cast<double>(i % 97) * 100.0;
    loan->text(key)
        .text(fmt::format("E{:06}", i / 2))
        .text(kind)
        .real(amount)
        .text(store::iso_date(first_day + static_cast<host::Date>(i % days)))
        .integer(360 + 360 * (i % 3))
        .integer(interval)
        .real(stored ? 1.5 : 0.0)
        .integer(0)
        .text(i % 5 == 0 ? "2024-01-20" : "2024-01-31")
        .real(stored ? amount / 10.0 : 0.0)
        .end_row();
    const char* part = kind[0] == 'F' ? "1" : kind[0] == 'U' ? "2" : "3";
    posted->integer(1).integer(++seq).text(key).text(fmt::format("I{}", part)).real(7.5).text("").real(0.0)
        .real(7.5).text("I").end_row();
    posted->integer(1).integer(++seq).text(key).text(fmt::format("K{}", part)).real(42.5).text("").real(0.0)
        .real(42.5).text("K").end_row();
  }
  loan->finish();
  posted->finish();
  db.continue_numbering();
  tx.commit();
  if (db.server()) db.exec("ANALYZE");
}

}  // namespace bench
