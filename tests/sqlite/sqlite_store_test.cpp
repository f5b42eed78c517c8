// The SQLite store under the module: within a run, the rows of a currency
// request are read from the database once and repeated requests are answered
// from memory, with the same outcome as when every request reads the table.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/data_module.hpp"
#include "host/runtime.hpp"
#include "store/kept_rows.hpp"
#include "store/sqlite/db.hpp"
#include "store/sqlite/layout.hpp"
#include "store/sqlite/sqlite_store.hpp"
#include "pgdta/export.hpp"

namespace {

using store::KeptRows;
using store::sqlite::Db;
using store::sqlite::SqliteStore;

host::Date day(int y, int m, int d) { return static_cast<host::Date>(host::day_number(y, m, d)); }

struct Loan {
  const char* key;
  const char* currency;
  host::Date start;
};

// Interleaved currencies; start dates on the first, a middle and the last
// value, twice on the same day, and on a day without a value (the parameter
// rate then stands).
const std::vector<Loan> kLoans{
    {"U1", "USD", day(2024, 1, 1)},   {"E1", "EUR", day(2024, 1, 5)},  {"U2", "USD", day(2024, 1, 20)},
    {"U3", "USD", day(2024, 2, 9)},   {"E2", "EUR", day(2024, 1, 25)}, {"U4", "USD", day(2023, 12, 1)},
    {"U5", "USD", day(2024, 1, 20)},  {"U6", "USD", day(2024, 1, 1)},
};

std::vector<std::string>& stops() {
  static std::vector<std::string> messages;
  return messages;
}
void record_stop(std::string_view message) { stops().emplace_back(message); }

// Counts the statements SQLite starts on MNDC.
int count_currency_statements(unsigned type, void* context, void* /*statement*/, void* sql) {
  if (type == SQLITE_TRACE_STMT && std::string_view(static_cast<const char*>(sql)).find("FROM MNDC") != std::string_view::npos) {
    ++*static_cast<int*>(context);
  }
  return 0;
}

// What a run left, every table the store writes, and how it went.
struct Outcome {
  std::vector<std::string> rows;
  int currency_statements = 0;
  std::vector<bool> failed_after;  // whether the store held a failure after each call
  std::vector<std::string> stops;
};

class KeptRequestRows : public ::testing::Test {
 protected:
  void SetUp() override { stops().clear(); }
  void TearDown() override {
    host::set_store(nullptr);
    host::set_stop_handler(nullptr);
  }

  // A database of 40 daily USD values and 30 EUR values from 1 January 2024,
  // with tracing on; `more` is run after.
  static std::unique_ptr<Db> database(const std::string& more = "") {
    auto db = std::make_unique<Db>(":memory:", Db::Mode::create);
    store::sqlite::create_layout(*db);
    std::string script =
        "INSERT INTO SETTING VALUES ('Msp:DebugPgdta', '', '1');"
        "WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 39) "
        "INSERT INTO MNDC SELECT date('2024-01-01', '+' || n || ' days'), 10 + n * 0.25, 'USD' FROM d;"
        "WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 29) "
        "INSERT INTO MNDC SELECT date('2024-01-01', '+' || n || ' days'), 6 + n * 0.5, 'EUR' FROM d;";
    for (const Loan& l : kLoans) script += std::string("INSERT INTO MSP (N_PRESTAMO, MONTO) VALUES ('") + l.key + "', 1000);";
    db->exec((script + more).c_str());
    return db;
  }

  // Every loan through the module, as the program settles them; the limit of
  // the kept rows is the store's default when not given.
  static Outcome settle(Db& db, std::optional<std::size_t> limit, const std::vector<Loan>& loans = kLoans) {
    SqliteStore store(db);
    if (limit) store.keep_request_rows_up_to(*limit);
    store.begin_run(1);
    host::set_store(&store);
    host::set_stop_handler(record_stop);
    host::globals().STRING = "";
    host::globals().F_ID = day(2024, 1, 31);
    host::ThreadInstances& t = host::this_thread();
    Outcome out;
    sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, count_currency_statements, &out.currency_statements);
    for (const Loan& l : loans) {
      t.MSP = {};
      t.MSP.N_PRESTAMO = l.key;
      t.MSP.EMPLEADO = "E";
      t.MSP.F_INICIO = l.start;
      t.MSP.Plazo = 360;
      t.MSP.Amortizacion = 30;
      t.CMP = {};
      t.CMP.Cpto_k = "K";
      t.CMP.Cpto_i = "I";
      t.CMP.TASA = 5.0;
      t.CMP.TIPO_TASA = "Moneda";
      t.CMP.MONEDAINT = l.currency;
      t.TNM.DIAS_PERIODO = 30.0;
      t.CPR.F_Fin = day(2024, 1, 31);
      store.begin_call(l.key);
      PGDTA();
      t.MNDC_file.close();
      out.failed_after.push_back(store.failure().has_value());
    }
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    host::set_store(nullptr);
    out.stops = stops();
    for (const char* query : {"SELECT N_PRESTAMO || ' ' || LINEA FROM RRU ORDER BY SEQ",
                              "SELECT N_PRESTAMO || ' ' || CODIGO || ' ' || VALOR FROM TAB_N ORDER BY SEQ",
                              "SELECT N_PRESTAMO || ' ' || CUOTA || ' ' || TASA FROM MSP ORDER BY N_PRESTAMO"}) {
      store::sqlite::Stmt s = db.prepare(query);
      while (s.step()) out.rows.push_back(s.text(0));
    }
    return out;
  }
};

TEST_F(KeptRequestRows, ARunReadsEachCurrencyOnceWithTheResultsOfReadingItEveryTime) {
  const Outcome every_time = settle(*database(), 0);
  const Outcome kept = settle(*database(), std::nullopt);
  EXPECT_EQ(every_time.currency_statements, 8);
  EXPECT_EQ(kept.currency_statements, 2);  // USD and EUR
  EXPECT_EQ(kept.rows, every_time.rows);
  EXPECT_EQ(kept.failed_after, every_time.failed_after);
  EXPECT_TRUE(kept.stops.empty());
  // Every loan was traced and rewritten; the rate of U4 is the parameter's.
  EXPECT_GT(kept.rows.size(), 8 * 4U);
  EXPECT_NE(std::find(kept.rows.begin(), kept.rows.end(), "U4  LOC:TASA 5  msp:f_inicio 01.12.2023"), kept.rows.end());
}

TEST_F(KeptRequestRows, BeyondTheLimitRequestsGoToTheDatabase) {
  const Outcome every_time = settle(*database(), 0);
  const Outcome tight = settle(*database(), 100);
  EXPECT_EQ(tight.currency_statements, 8);
  EXPECT_EQ(tight.rows, every_time.rows);
}

// The second USD row raises an error when it is read.
const char* kSecondRowFails =
    "ALTER TABLE MNDC RENAME TO MNDC_ROWS;"
    "CREATE VIEW MNDC AS SELECT FECHA, VALOR, ORIGEN, "
    "CASE WHEN FECHA = '2024-01-02' AND ORIGEN = 'USD' THEN json('not json') END AS NOTA FROM MNDC_ROWS;";

TEST_F(KeptRequestRows, AFailedReadIsTheRunsWhereTheModuleReachesItAsWithoutKeeping) {
  // U1 finds its rate on the first row and never reaches the bad one; the
  // rows kept for it cannot be read to the end and are not kept. U2 reaches it.
  const std::vector<Loan> loans{kLoans[0], kLoans[2]};
  const Outcome every_time = settle(*database(kSecondRowFails), 0, loans);
  const Outcome kept = settle(*database(kSecondRowFails), std::nullopt, loans);
  EXPECT_EQ(every_time.failed_after, (std::vector<bool>{false, true}));
  EXPECT_EQ(kept.failed_after, every_time.failed_after);
  EXPECT_EQ(kept.rows, every_time.rows);
}

TEST_F(KeptRequestRows, ARefusedRequestIsRefusedEveryTime) {
  const std::vector<Loan> loans{kLoans[0], kLoans[2]};
  const Outcome kept = settle(*database("DROP TABLE MNDC;"), std::nullopt, loans);
  ASSERT_EQ(kept.stops.size(), 2U);
  for (const std::string& m : kept.stops) EXPECT_NE(m.find("no such table: MNDC MNDC "), std::string::npos) << m;
}

host::MNDC row(int n) {
  host::MNDC r;
  r.FECHA = n;
  r.VALOR = n * 0.5;
  r.ORIGEN = "USD";
  return r;
}

TEST(KeptRowsLimit, RowsAreKeptWhenTheyFitWholeAndDroppedForTheRunWhenNot) {
  // What ten rows of one request take, by the measure the limit uses.
  KeptRows measure;
  auto filling = measure.start("Q");
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(filling->add(row(i)));
  filling->finish();
  const std::size_t ten_rows = measure.bytes();
  ASSERT_EQ(measure.find("Q")->size(), 10U);
  EXPECT_EQ(measure.start("Q"), nullptr);  // kept already

  KeptRows exact;
  exact.set_limit(ten_rows);
  filling = exact.start("Q");
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(filling->add(row(i)));
  filling->finish();
  ASSERT_NE(exact.find("Q"), nullptr);
  EXPECT_EQ((*exact.find("Q"))[9].FECHA, 9);

  KeptRows short_by_one;
  short_by_one.set_limit(ten_rows - 1);
  filling = short_by_one.start("Q");
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(filling->add(row(i)));
  EXPECT_FALSE(filling->add(row(9)));
  EXPECT_FALSE(filling->active());
  filling->finish();
  EXPECT_EQ(short_by_one.find("Q"), nullptr);
  EXPECT_EQ(short_by_one.bytes(), 0U);
  EXPECT_EQ(short_by_one.start("Q"), nullptr);  // not tried again in this run
  short_by_one.clear();
  EXPECT_NE(short_by_one.start("Q"), nullptr);  // a new run tries again
}

TEST(KeptRowsLimit, AFillingNotFinishedKeepsNothingAndOneFromAnEarlierRunIsIgnored) {
  KeptRows kept;
  {
    auto abandoned = kept.start("Q");
    ASSERT_TRUE(abandoned->add(row(1)));
    EXPECT_EQ(kept.start("Q"), nullptr);  // one cursor keeps a request's rows at a time
  }
  EXPECT_EQ(kept.find("Q"), nullptr);
  EXPECT_EQ(kept.bytes(), 0U);

  KeptRows next;
  auto stale = next.start("R");
  ASSERT_TRUE(stale->add(row(1)));
  next.clear();
  stale->finish();
  EXPECT_EQ(next.find("R"), nullptr);
  EXPECT_EQ(next.bytes(), 0U);
  KeptRows off;
  off.set_limit(0);
  EXPECT_EQ(off.start("S"), nullptr);
}

}  // namespace
