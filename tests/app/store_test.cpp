// The storage layer itself, on both stores: the module's pass-through
// request reads and never writes, whatever its text: one SELECT of the
// payroll's tables, nothing else.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/records.hpp"
#include "store/balance.hpp"
#include "store/database.hpp"
#include "store/run_state.hpp"
#include "store/run_store.hpp"

namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      const char* uri = std::getenv("PGDTA_TEST_PG");
      if (uri == nullptr || *uri == '\0') GTEST_SKIP() << "PostgreSQL not tested: PGDTA_TEST_PG is not set";
      schema_ = "pgdta_store_" + std::to_string(getpid());
      where_ = uri;
      store::OpenOptions o;
      o.mode = store::Database::Mode::create;
      o.schema = schema_;
      db_ = store::open(where_, o);
      db_->exec("DROP TABLE IF EXISTS MNDC");
    } else {
      where_ = (fs::temp_directory_path() / ("pgdta-store-" + std::to_string(getpid()) + ".db")).string();
      fs::remove(where_);
      store::OpenOptions o;
      o.mode = store::Database::Mode::create;
      db_ = store::open(where_, o);
    }
    db_->create_layout();
    db_->exec("INSERT INTO MNDC (FECHA, VALOR, ORIGEN) VALUES ('2024-01-01', 12.0, 'USD')");
  }
  void TearDown() override {
    if (!db_) return;
    if (GetParam()) {
      db_->exec("DROP SCHEMA " + schema_ + " CASCADE");
    } else {
      db_.reset();
      fs::remove(where_);
    }
  }
  std::int64_t currency_rows() {
    store::Stmt s = db_->prepare("SELECT count(*) FROM MNDC");
    return s.step() ? s.integer(0) : -1;
  }

  std::string where_;
  std::string schema_;
  std::unique_ptr<store::Database> db_;
};

TEST_P(StoreTest, PassThroughReadsAndNeverWrites) {
  store::Transaction tx(*db_);
  const std::unique_ptr<store::RunStore> run = db_->run_store();
  host::SqlRefusal refusal;
  {
    auto rows = run->query("SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'USD' ORDER BY MNDC.FECHA", refusal);
    ASSERT_NE(rows, nullptr) << refusal.error;
    host::MNDC m;
    ASSERT_TRUE(rows->next(m));
    EXPECT_EQ(m.VALOR, 12.0);
    EXPECT_FALSE(rows->next(m));
  }
  // Read-only to SQLite are also transaction control, ATTACH and PRAGMA; and
  // a SELECT may have something after it.
  std::vector<std::string> refused{"DELETE FROM MNDC",
                                   "INSERT INTO MNDC (FECHA, VALOR, ORIGEN) VALUES ('x', 1, 'y')",
                                   "UPDATE MNDC SET VALOR = 0",
                                   "DROP TABLE MNDC",
                                   "BEGIN",
                                   "COMMIT",
                                   "SAVEPOINT s",
                                   "ATTACH DATABASE ':memory:' AS other",
                                   "PRAGMA user_version",
                                   "SELECT * FROM MNDC; DELETE FROM MNDC",
                                   "SELECT * FROM MNDC; SELECT * FROM MNDC",
                                   "  ",
                                   "-- nothing"};
  if (!GetParam()) {
    db_->exec("CREATE VIEW OTHER AS SELECT * FROM MNDC");
    refused.emplace_back("SELECT * FROM OTHER");
    // What the server's read-only transaction reads is its permissions' concern.
    for (const char* other : {"EXPLAIN SELECT * FROM MNDC", "SELECT * FROM sqlite_schema",
                              "SELECT * FROM pragma_table_info('MSP')",
                              "SELECT * FROM temp.sqlite_temp_schema", "SELECT load_extension('x')",
                              "SELECT * FROM MNDC WHERE VALOR > random()"}) {
      refused.emplace_back(other);
    }
  }
  for (const std::string& request : refused) {
    host::SqlRefusal r;
    EXPECT_EQ(run->query(request, r), nullptr) << request;
    EXPECT_FALSE(r.error.empty()) << request;
  }
  for (const char* fine : {"SELECT FECHA, VALOR, ORIGEN FROM MNDC WHERE MNDC.ORIGEN = 'USD' ORDER BY MNDC.FECHA;",
                           "SELECT * FROM MNDC -- the rows\n"}) {
    host::SqlRefusal r;
    auto rows = run->query(fine, r);
    ASSERT_NE(rows, nullptr) << fine << ": " << r.error << " " << r.fileerror;
    host::MNDC m;
    EXPECT_TRUE(rows->next(m)) << fine;
  }
  if (!GetParam()) {
    store::Stmt attached = db_->prepare("SELECT count(*) FROM pragma_database_list");
    ASSERT_TRUE(attached.step());
    EXPECT_EQ(attached.integer(0), 1) << "a database was attached";
  }
  // A request after a refused one is answered again.
  auto again = run->query("SELECT * FROM MNDC", refusal);
  EXPECT_NE(again, nullptr) << refusal.error;
  again.reset();
  tx.commit();
  EXPECT_EQ(currency_rows(), 1);
}

// The balance, as each store computes it for the program and for the
// module: the amount less the booked capital of closed runs only, whatever
// the concept codes, and less what was written off, keys without their
// trailing blanks, rounded to the decimals booked.
TEST_P(StoreTest, BalanceIsTheAmountLessTheCapitalOfClosedRuns) {
  db_->exec(
      "INSERT INTO RUN (ID, CPR_ID, RUN_TYPE, CLOSED, SKIPPED) VALUES (1, 'P1', '', 1, 0), (2, 'P2', '', 0, 0), "
      "(3, 'P2', 'C', 0, 0), (4, 'P3', '', 1, 1), (5, 'P4', 'N', 1, 0)");
  db_->exec(
      "INSERT INTO TAB_N (RUN_ID, SEQ, N_PRESTAMO, CODIGO, VALOR, BOOKED, ROLE) VALUES "
      "(1, 1, 'CLOSED', 'K1', 100.1, 100.1, 'K'), (1, 2, 'CLOSED', 'I1', 5, 5, 'I'), "
      "(1, 3, 'EQUAL', 'EQ', 200, 200, 'K'), (1, 4, 'EQUAL', 'EQ', 7, 7, 'I'), "
      "(1, 5, 'MIXED', 'K1', 100, 100, 'K'), (2, 1, 'MIXED', 'K1', 300, 300, 'K'), "
      "(3, 1, 'MIXED', 'K1', 50, 50, 'K'), (5, 1, 'MIXED', 'K2', 25, 25, 'K'), "
      "(1, 6, 'RESIDUE', 'K1', 0.1, 0.1, 'K'), (5, 2, 'RESIDUE', 'K1', 0.2, 0.2, 'K'), "
      "(5, 3, 'THIRD', 'K1', 33.333, 33.333, 'K'), (1, 7, 'PADDED ', 'K1', 10, 10, 'K'), "
      "(1, 8, 'OFF', 'K1', 100, 100, 'K'), (2, 2, 'OFF', 'K1', 50, 50, 'K'), (1, 9, 'HELD', 'K1', 10, 10, 'K')");
  db_->exec(
      "INSERT INTO MSP (N_PRESTAMO, CMP_ID, MONTO) VALUES ('NEW', 'X', 1000), ('CLOSED', 'X', 1000), "
      "('EQUAL', 'X', 1000), ('MIXED', 'X', 1000), ('RESIDUE', 'X', 0.3), ('THIRD', 'X', 100), ('PADDED', 'X', 50), "
      "('OFF', 'X', 300), ('HELD', 'X', 300), ('PART', 'X', 100.3), ('OFFPAD', 'X', 80), ('PAID', 'X', 300), ('LENT', 'X', 300)");
  // Write-offs count, whatever their key's trailing blanks; a hold's amount
  // (none is recorded, but a file may carry one) does not.
  db_->exec(
      "INSERT INTO EVT (ID, N_PRESTAMO, KIND, F_EVT, CPR_ID, AMOUNT) VALUES "
      "(1, 'OFF', 'write-off', '2024-02-10', NULL, 200), (2, 'HELD', 'hold', '2024-02-29', 'P2', 40), "
      "(3, 'PART', 'write-off', '2024-02-10', NULL, 0.1), (4, 'OFFPAD  ', 'write-off', '2024-02-10', NULL, 80), "
      "(5, 'HELD', 'Write-off', '2024-02-10', NULL, 40), (6, 'PAID', 'pay-term', '2024-02-10', NULL, 100), "
      "(7, 'PAID', 'pay-installment', '2024-02-10', NULL, 50.5), (8, 'LENT', 'lend', '2024-02-10', NULL, 50), "
      "(9, 'LENT', 'pay-term', '2024-02-10', NULL, 20.25)");
  // The rows came by hand: the kept capital is computed from them, as import does.
  db_->exec(store::rebuild_closed_capital());
  struct Case {
    const char* loan;
    int decimals;
    double balance;
  };
  const Case cases[] = {
      {"NEW", 2, 1000.0},      // no runs
      {"CLOSED", 2, 899.9},    // the capital only, not the interest
      {"EQUAL", 2, 800.0},     // one code for both parts: the role tells them apart
      {"MIXED", 2, 875.0},     // closed runs of two codes; open and recompute runs left out
      {"RESIDUE", 2, 0.0},     // 0.3 - 0.1 - 0.2 leaves no binary residue
      {"THIRD", 2, 66.67},     // rounded to the booked decimals
      {"THIRD", 0, 67.0},
      {"PADDED", 2, 40.0},     // the key compares without its trailing blanks
      {"OFF", 2, 0.0},         // 300 less 100 closed, less 200 written off; the open run's 50 left out
      {"HELD", 2, 290.0},      // a hold, and a kind spelt otherwise, write nothing off
      {"PART", 2, 100.2},      // less what was written off, rounded
      {"OFFPAD", 2, 0.0},      // the event's key compares without its trailing blanks
      {"PAID", 2, 149.5},      // less the prepayments, whichever they reduce
      {"LENT", 2, 329.75},     // plus what was lent, less what was prepaid
  };
  store::Transaction tx(*db_);
  const std::unique_ptr<store::RunStore> run = db_->run_store();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.loan) + " to " + std::to_string(c.decimals) + " decimals");
    store::Stmt s = db_->prepare("SELECT " + db_->balance_of_msp(2) + " FROM MSP WHERE N_PRESTAMO = ?1");
    s.bind(1, c.loan).bind(2, c.decimals);
    ASSERT_TRUE(s.step());
    EXPECT_DOUBLE_EQ(s.real(0), c.balance);
    run->set_decimals(c.decimals);
    EXPECT_DOUBLE_EQ(run->balance("K1", c.loan), c.balance);
    EXPECT_FALSE(run->failure().has_value());
  }
}

// Where EVT holds no event that moves a balance, the balance without the
// events is the balance, bit for bit; one such event anywhere and there is one.
TEST_P(StoreTest, BalanceWithoutEventsIsTheBalanceWhereNoneMovesOne) {
  db_->exec("INSERT INTO RUN (ID, CPR_ID, RUN_TYPE, CLOSED, SKIPPED) VALUES (1, 'P1', '', 1, 0), (2, 'P2', '', 0, 0)");
  db_->exec(
      "INSERT INTO TAB_N (RUN_ID, SEQ, N_PRESTAMO, CODIGO, VALOR, BOOKED, ROLE) VALUES "
      "(1, 1, 'CLOSED', 'K1', 100.1, 100.1, 'K'), (1, 2, 'RESIDUE', 'K1', 0.1, 0.1, 'K'), "
      "(1, 3, 'THIRD', 'K1', 33.333, 33.333, 'K'), (2, 1, 'OPEN', 'K1', 50, 50, 'K'), (1, 4, 'ALL', 'K1', 80, 80, 'K')");
  db_->exec(
      "INSERT INTO MSP (N_PRESTAMO, CMP_ID, MONTO) VALUES ('NEW', 'X', 1000), ('CLOSED', 'X', 1000), "
      "('RESIDUE', 'X', 0.3), ('THIRD', 'X', 100), ('OPEN', 'X', 300), ('ALL', 'X', 80), ('ZERO', 'X', 0)");
  // None of these moves a balance.
  db_->exec(
      "INSERT INTO EVT (ID, N_PRESTAMO, KIND, F_EVT, CPR_ID, AMOUNT) VALUES "
      "(1, 'OPEN', 'hold', '2024-02-29', 'P2', 40), (2, 'CLOSED', 'Write-off', '2024-02-10', NULL, 40), "
      "(3, 'THIRD', 'rate', '2024-02-10', 'P2', 1.5)");
  db_->exec(store::rebuild_closed_capital());
  const auto any_event = [this] { return db_->prepare(store::any_balance_event()).step(); };
  EXPECT_FALSE(any_event());
  store::Stmt with = db_->prepare("SELECT N_PRESTAMO, " + db_->balance_of_msp(1) + " FROM MSP ORDER BY 1");
  store::Stmt without =
      db_->prepare("SELECT N_PRESTAMO, " + db_->balance_of_msp_without_events(1) + " FROM MSP ORDER BY 1");
  for (const int decimals : {0, 2, 3}) {
    with.bind(1, decimals);
    without.bind(1, decimals);
    int loans = 0;
    while (with.step()) {
      ASSERT_TRUE(without.step());
      EXPECT_EQ(without.text(0), with.text(0));
      EXPECT_EQ(without.real(1), with.real(1)) << with.text(0) << " to " << decimals << " decimals";
      ++loans;
    }
    EXPECT_FALSE(without.step());
    EXPECT_EQ(loans, 7);
    with.reset();
    without.reset();
  }
  for (const char* kind : {"write-off", "pay-term", "pay-installment", "lend"}) {
    SCOPED_TRACE(kind);
    store::Stmt add = db_->prepare("INSERT INTO EVT (ID, N_PRESTAMO, KIND, F_EVT, AMOUNT) VALUES (9, 'NEW', ?1, "
                                   "'2024-02-10', 5)");
    add.bind(1, kind).run();
    EXPECT_TRUE(any_event());
    db_->exec("DELETE FROM EVT WHERE ID = 9");
  }
}

// A writer keeps the text it is given, whatever becomes of the caller's; a
// row short of a value is refused, not written with the last row's.
TEST_P(StoreTest, RowWriterKeepsItsTextsAndRefusesAShortRow) {
  {
    store::Transaction tx(*db_);
    const std::unique_ptr<store::RowWriter> rows = db_->writer("CMP", {"ID", "Cpto_k", "TASA"});
    std::string text;
    for (const char* id : {"A", "BB", "a longer key than fits in place"}) {
      text = id;
      rows->text(text);
      text = std::string(id) + "-K";
      rows->text(text).real(1.5);
      text = "overwritten before the row ends, and longer than any of them";
      rows->end_row();
    }
    rows->finish();
    tx.commit();
  }
  store::Stmt read = db_->prepare("SELECT rtrim(ID), rtrim(Cpto_k), TASA FROM CMP ORDER BY ID");
  std::vector<std::string> got;
  while (read.step()) got.push_back(read.text(0) + "|" + read.text(1) + "|" + std::to_string(read.real(2)));
  EXPECT_EQ(got, (std::vector<std::string>{"A|A-K|1.500000", "BB|BB-K|1.500000",
                                           "a longer key than fits in place|a longer key than fits in place-K|1.500000"}));
  store::Transaction tx(*db_);
  const std::unique_ptr<store::RowWriter> rows = db_->writer("CMP", {"ID", "Cpto_k", "TASA"});
  rows->text("C").text("C-K").real(2.0).end_row();
  EXPECT_ANY_THROW({
    rows->text("D").real(2.0);
    rows->end_row();
    rows->finish();
  });
}

// A recompute run is one rule: the program's test of a run type and the SQL
// condition each store runs agree on every type.
TEST_P(StoreTest, RecomputeRunIsTheSameInTheProgramAndInEachStore) {
  const struct {
    const char* type;  // RUN_TYPE
    bool recompute;
  } cases[] = {
      {"C", true}, {"c", true},  {"C ", true}, {"Cx", true}, {"cancel", true}, {"", false},
      {" C", false}, {"  ", false}, {"N", false}, {"X", false}, {"\xC3\x87", false} /* Ç */, {"\xC3\xA7", false} /* ç */,
  };
  store::Stmt insert = db_->prepare("INSERT INTO RUN (ID, CPR_ID, RUN_TYPE) VALUES (?1, 'P1', ?2)");
  std::int64_t id = 0;
  for (const auto& c : cases) {
    insert.bind(1, ++id);
    insert.bind(2, c.type).run();
  }
  for (const char* alias : {"", "R"}) {
    const std::string from = *alias == '\0' ? "RUN" : "RUN R";
    const std::string id_column = *alias == '\0' ? "ID" : "R.ID";
    store::Stmt recompute = db_->prepare(fmt::format("SELECT {} FROM {} WHERE {} ORDER BY 1", id_column, from,
                                                     store::recompute_run(alias)));
    store::Stmt ordinary = db_->prepare(fmt::format("SELECT {} FROM {} WHERE {} ORDER BY 1", id_column, from,
                                                    store::ordinary_run(alias)));
    std::set<std::int64_t> in_recompute;
    std::set<std::int64_t> in_ordinary;
    while (recompute.step()) in_recompute.insert(recompute.integer(0));
    while (ordinary.step()) in_ordinary.insert(ordinary.integer(0));
    id = 0;
    for (const auto& c : cases) {
      ++id;
      const std::string shown = fmt::format("'{}'", c.type);
      EXPECT_EQ(store::is_recompute_run(c.type), c.recompute) << shown;
      EXPECT_EQ(in_recompute.contains(id), c.recompute) << shown << " alias '" << alias << "'";
      EXPECT_EQ(in_ordinary.contains(id), !c.recompute) << shown << " alias '" << alias << "'";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "PostgreSQL" : "SQLite"; });

}  // namespace

namespace {

TEST(StoreLocation, MessagesNeverShowAPassword) {
  const struct {
    const char* where;
    const char* shown;
  } cases[] = {
      {"pay.db", "pay.db"},
      {"postgresql://clerk:s3cret@db:5433/pay", "postgresql://clerk:***@db:5433/pay"},
      {"postgres://clerk@db/pay?password=s3cret&sslmode=require", "postgres://clerk@db/pay?password=***&sslmode=require"},
      {"postgresql:///pay?host=/run/postgresql", "postgresql:///pay?host=/run/postgresql"},
      // libpq decodes a parameter's name as it does its value.
      {"postgresql://db/pay?pass%77ord=s3cret", "postgresql://db/pay?pass%77ord=***"},
  };
  for (const auto& c : cases) EXPECT_EQ(store::without_password(c.where), c.shown) << c.where;
}

}  // namespace
