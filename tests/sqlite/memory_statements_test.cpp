// A database in memory keeps its statements for their next use by the same
// text: each use starts from the start, with no parameter of the last left
// bound, and two uses at once do not share one statement.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/database.hpp"

namespace {

std::unique_ptr<store::Database> memory() {
  store::OpenOptions options;
  options.mode = store::Database::Mode::create;
  return store::open(":memory:", options);
}

TEST(MemoryStatements, AStatementUsedAgainStartsAfresh) {
  auto db = memory();
  db->exec("CREATE TABLE T (N INTEGER); INSERT INTO T VALUES (1), (2), (3)");
  const char* const query = "SELECT N, ?1 FROM T ORDER BY N";
  {
    store::Stmt s = db->prepare(query);
    s.bind(1, std::int64_t{7});
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.integer(0), 1);
    EXPECT_EQ(s.integer(1), 7);
  }  // left after its first row
  store::Stmt again = db->prepare(query);
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.integer(0), 1) << "from the first row";
  EXPECT_TRUE(again.is_null(1)) << "no parameter left bound";
  // Another use while this one runs has a statement of its own.
  store::Stmt other = db->prepare(query);
  other.bind(1, std::int64_t{9});
  ASSERT_TRUE(other.step());
  ASSERT_TRUE(other.step());
  EXPECT_EQ(other.integer(0), 2);
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.integer(0), 2);
  EXPECT_TRUE(again.is_null(1));
}

TEST(MemoryStatements, AStatementKeptSeesTheRowsWrittenSince) {
  auto db = memory();
  db->exec("CREATE TABLE T (N INTEGER)");
  const char* const count = "SELECT count(*) FROM T";
  for (std::int64_t n = 0; n < 3; ++n) {
    store::Stmt s = db->prepare(count);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.integer(0), n);
    db->prepare("INSERT INTO T VALUES (?1)").bind(1, n).run();
  }
}

}  // namespace
