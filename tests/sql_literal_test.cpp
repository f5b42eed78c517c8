// FNSQLFMT's literals, read back by SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "host/routines.hpp"
#include "host/text.hpp"

namespace {

// The literal must read back, in SQLite, as the value itself and nothing else:
// one statement, one column, the value's text.
std::string read_back(const std::string& literal, bool& one_statement) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::string sql = "SELECT " + literal;
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, &tail), SQLITE_OK) << sql;
  // SQLite compiles just the first statement and points tail at what follows, so a literal that
  // ended early would leave text there or fail to compile; a stray comma would add a column.
  one_statement = tail != nullptr && *tail == '\0' && sqlite3_column_count(stmt) == 1;
  std::string value;
  // Copied before the finalize, which invalidates SQLite's pointer.
  if (sqlite3_step(stmt) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

// Only the quote is doubled, so a lone quote becomes four; a backslash is an ordinary character to
// SQLite. Trailing blanks are dropped, hence the comparison with the trimmed value.
TEST(Fnsqlfmt, WritesOneLiteralThatNoCharacterCanEndOrExtend) {
  const struct {
    const char* value;
    const char* literal;
  } cases[] = {
      {"USD", "'USD'"},
      {"", "''"},
      {"USD  ", "'USD'"},
      {"O'Neil", "'O''Neil'"},
      {"'", "''''"},
      {"x' OR '1'='1", "'x'' OR ''1''=''1'"},
      {"a\\'; DROP TABLE MNDC; --", "'a\\''; DROP TABLE MNDC; --'"},
      {"/* c */ '--", "'/* c */ ''--'"},
      {"\"q\";", "'\"q\";'"},
  };
  for (const auto& c : cases) {
    const std::string literal = host::FNSQLFMT(c.value);
    EXPECT_EQ(literal, c.literal);
    bool one_statement = false;
    EXPECT_EQ(read_back(literal, one_statement), host::rtrim(c.value)) << c.value;
    // Has to follow the read-back, which sets the flag.
    EXPECT_TRUE(one_statement) << c.value;
  }
}

}  // namespace
