// A write transaction that dies after SQLite has spilled pages into the file
// leaves the file whole only together with its journal, until a read.
#include "store/sqlite/hot_journal.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
namespace fs = std::filesystem;

// Fills a small SQLite file, lets a child process die inside a transaction, and compares two views
// of what is left: the file beside its journal, and a copy without it. A database is condensed
// into one text, the sum of T.X and SQLite's integrity check, or "unreadable" if the query fails.
// Reading the original through SQLite would itself play the journal back, so until
// roll_back_hot_journal has run the damage is looked at only through alone().
std::string sum_of(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out = "unreadable";
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT (SELECT sum(X) FROM T) || ' ' || (SELECT group_concat(integrity_check) FROM "
                               "pragma_integrity_check)",
                           -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return out;
}

void exec(sqlite3* db, const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK); }

class HotJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pgdta-journal-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "pay.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    exec(db,
         "CREATE TABLE T (X INTEGER, PAD TEXT);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
         "INSERT INTO T SELECT i, printf('%.100c', 'x') FROM n;");
    sqlite3_close(db);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A child that changes every row with a cache too small to hold the
  // change, and dies before it commits.
  void die_mid_transaction() {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sqlite3* db = nullptr;
      sqlite3_open(path_.c_str(), &db);
      // 20000 rows with 100 bytes of padding come to about 2 MB, far more than 10 cached pages, so
      // SQLite has to write changed pages into the file before any commit.
      sqlite3_exec(db, "PRAGMA cache_size = 10; BEGIN; UPDATE T SET X = X + 1000000;", nullptr, nullptr, nullptr);
      // Leaves the connection open: closing it would roll the transaction back and remove the
      // journal.
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }

  // SQLite looks for a journal under the database's own name, so the copy, named otherwise, is
  // read without one.
  std::string alone() {
    const std::string copy = (dir_ / "alone.db").string();
    fs::copy_file(path_, copy, fs::copy_options::overwrite_existing);
    return sum_of(copy);
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(HotJournal, ReadingTheFileOnceMakesItWholeAlone) {
  const std::string before = sum_of(path_);
  // The sum of 1 to 20000 is 20000 * 20001 / 2 = 200010000.
  ASSERT_EQ(before, "200010000 ok");
  die_mid_transaction();
  ASSERT_TRUE(fs::exists(path_ + "-journal"));
  ASSERT_NE(alone(), before) << "the file alone held nothing of the dead transaction";
  // Looking for the journal does not play it back.
  EXPECT_TRUE(store::sqlite::hot_journal_beside(path_));
  EXPECT_NE(alone(), before);

  EXPECT_TRUE(store::sqlite::roll_back_hot_journal(path_));
  EXPECT_EQ(alone(), before);
  EXPECT_FALSE(store::sqlite::hot_journal_beside(path_));
}

TEST_F(HotJournal, NoJournalNothingToDo) {
  EXPECT_TRUE(store::sqlite::roll_back_hot_journal(path_));
  EXPECT_EQ(alone(), "200010000 ok");
}

}  // namespace
