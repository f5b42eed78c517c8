// The storage layer itself, on both stores: the module's pass-through
// request reads and never writes, whatever its text: one SELECT of the
// payroll's tables, nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/records.hpp"
#include "store/database.hpp"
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
