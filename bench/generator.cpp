#include "generator.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "host/runtime.hpp"
#include "host/sqlite/dates.hpp"
#include "host/sqlite/db.hpp"
#include "schema.hpp"

namespace bench {

using host::sqlite::Db;

void generate(const std::string& path, const Shape& shape) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  Db db(path, Db::Mode::create);
  app::create_schema(db);
  db.exec("PRAGMA journal_mode = DELETE");
  host::sqlite::Transaction tx(db);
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
  auto currency = db.prepare("INSERT INTO MNDC (FECHA, VALOR, ORIGEN) VALUES (?1, ?2, ?3)");
  for (host::Date d = 0; d < days; ++d) {
    const std::string day = host::sqlite::iso_date(first_day + d);
    currency.bind(1, day).bind(2, 8.0 + d % 50 * 0.1).bind(3, "USD").run();
    currency.bind(1, day).bind(2, 6.0 + d % 30 * 0.1).bind(3, "EUR").run();
  }

  auto loan = db.prepare("INSERT INTO MSP VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?10)");
  auto posted = db.prepare("INSERT INTO TAB_N VALUES (1, ?1, ?2, ?3, ?4, '', 0, ?4, ?5)");
  const char* mixed[] = {"FIX", "FIX", "USD", "EUR"};
  const char* indexed[] = {"USD", "EUR"};
  std::int64_t seq = 0;
  for (std::int64_t i = 0; i < shape.loans; ++i) {
    const std::string key = fmt::format("L{:07}", i);
    const char* kind = shape.rates == Rates::mixed ? mixed[i % 4] : shape.rates == Rates::fixed ? "FIX" : indexed[i % 2];
    const bool stored = shape.rates == Rates::mixed && i % 4 == 0;
    const std::int32_t interval = i % 3 == 0 ? 30 : 15;
    const double amount = 500.0 + static_cast<double>(i % 97) * 100.0;
    loan.bind(1, key)
        .bind(2, fmt::format("E{:06}", i / 2))
        .bind(3, kind)
        .bind(4, amount)
        .bind(5, host::sqlite::iso_date(first_day + static_cast<host::Date>(i % days)))
        .bind(6, 360 + 360 * static_cast<int>(i % 3))
        .bind(7, interval)
        .bind(8, stored ? 1.5 : 0.0)
        .bind(9, i % 5 == 0 ? "2024-01-20" : "2024-01-31")
        .bind(10, stored ? amount / 10.0 : 0.0)
        .run();
    posted.bind(1, ++seq).bind(2, key).bind(3, kind[0] == 'F' ? "I1" : kind[0] == 'U' ? "I2" : "I3").bind(4, 7.5).bind(5, "I").run();
    posted.bind(1, ++seq).bind(2, key).bind(3, kind[0] == 'F' ? "K1" : kind[0] == 'U' ? "K2" : "K3").bind(4, 42.5).bind(5, "K").run();
  }
  tx.commit();
}

}  // namespace bench
