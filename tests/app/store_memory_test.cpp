// The module's hand-overs when memory runs out: what the store cannot keep
// fails the run, on both stores; it is never dropped while the run goes on
// to commit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/records.hpp"
#include "no_memory.hpp"
#include "store/database.hpp"
#include "store/run_store.hpp"

namespace {

namespace fs = std::filesystem;

class StoreWithoutMemory : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    store::OpenOptions o;
    o.mode = store::Database::Mode::create;
    if (GetParam()) {
      const char* uri = std::getenv("PGDTA_TEST_PG");
      if (uri == nullptr || *uri == '\0') GTEST_SKIP() << "PostgreSQL not tested: PGDTA_TEST_PG is not set";
      o.schema = schema_ = "pgdta_memory_" + std::to_string(getpid());
      db_ = store::open(uri, o);
    } else {
      where_ = (fs::temp_directory_path() / ("pgdta-memory-" + std::to_string(getpid()) + ".db")).string();
      fs::remove(where_);
      db_ = store::open(where_, o);
    }
    db_->create_layout();
    db_->exec("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
              "F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0)");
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

  std::string where_;
  std::string schema_;
  std::unique_ptr<store::Database> db_;
};

TEST_P(StoreWithoutMemory, WhatIsNotKeptFailsTheRun) {
  host::TAB_N posting;
  posting.CODIGO = "I1";
  posting.VALOR = 25.0;
  host::RRU line;
  line.LINEA = "L1 traced";
  host::MSP loan;
  loan.CUOTA = 90.0;
  loan.TASA = 2.0;
  struct Case {
    const char* what;
    // Whether the store took it; false may only come with a failure.
    std::function<bool(store::RunStore&)> hand_over;
    bool must_allocate;  // so that it cannot be kept without memory
  };
  const Case cases[] = {
      {"a posting", [&](store::RunStore& s) { return s.append(posting); }, true},
      {"a trace line", [&](store::RunStore& s) { return s.add(line); }, false},
      {"a rewrite", [&](store::RunStore& s) { return s.rewrite(loan); }, false},
      // A name too long to be kept without the heap.
      {"a setting",
       [&](store::RunStore& s) { return s.setting("pgdta:a setting of a long name", "0", "", "K1") == "0"; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const store::Transaction tx(*db_);
    const std::unique_ptr<store::RunStore> run = db_->run_store();
    run->begin_run(1);
    run->begin_call("L1");
    bool kept = false;
    {
      const pgdta_test::WithoutMemory none;
      kept = c.hand_over(*run);
    }
    if (c.must_allocate) {
      EXPECT_FALSE(kept);
    }
    if (!kept) {
      ASSERT_TRUE(run->failure().has_value()) << "dropped without failing the run";
      EXPECT_STREQ(run->failure()->what(), "out of memory keeping what the module handed over");
    }
    // After a failure nothing more is taken.
    if (run->failure()) {
      EXPECT_FALSE(run->append(posting));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreWithoutMemory, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
