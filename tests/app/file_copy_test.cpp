// A copy from one SQLite file into another moves each table inside SQLite,
// from the source attached to the target: the source is named by any path,
// read while another program writes it, refused on the same values as a copy
// row by row, and a write that fails half-way leaves the target as it was.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;

class FileCopy : public App {
 protected:
  // A payroll with runs, postings and currency values, in `name` under the
  // test's folder (a path of folders, made).
  std::string payroll(const std::string& name) {
    const fs::path file = dir_ / name;
    fs::create_directories(file.parent_path());
    const Outcome demo = run({"demo", "--db", file.string(), "--format", "csv"});
    EXPECT_EQ(demo.status, kDone) << demo.err;
    return file.string();
  }

  // Every table's rows in the order the file keeps them; not the counters of
  // AUTOINCREMENT, which a copy starts anew from the rows.
  static std::string tables(const std::string& file) {
    const std::string all = open(file).dump();
    return all.substr(0, all.find("[sqlite_sequence]"));
  }
  // The same, each table's rows in sorted order.
  static std::string sorted_tables(const std::string& file) {
    std::istringstream text(tables(file));
    std::string out;
    std::vector<std::string> rows;
    const auto flush = [&] {
      std::sort(rows.begin(), rows.end());
      for (const std::string& r : rows) out += r + "\n";
      rows.clear();
    };
    for (std::string line; std::getline(text, line);) {
      if (line.starts_with("[")) {
        flush();
        out += line + "\n";
      } else {
        rows.push_back(line);
      }
    }
    flush();
    return out;
  }
};

// Quotes, and what a URI would read as its own ('?', '#', '%', a leading
// "file:"), stay part of the path; every row comes over in the source's
// order, the kept capital with it.
TEST_P(FileCopy, SourceIsFoundByAnyPathAndComesOverWhole) {
  // The program runs in the test's folder, where a path may begin "file:".
  const fs::path was = fs::current_path();
  fs::current_path(dir_);
  int copies = 0;
  for (const char* name : {"it's/a'b.db", "what? #1/100%25.db", "file:x/y.db", "file:z.db"}) {
    SCOPED_TRACE(name);
    payroll(name);
    const std::string source = name;
    const std::string target = "copy" + std::to_string(++copies) + ".db";
    const Outcome o = run({"copy", "--from", source, "--to", target});
    ASSERT_EQ(o.status, kDone) << o.err;
    // The tests' own connection would read "file:" as a URI.
    EXPECT_EQ(tables(target), tables("./" + source));
    EXPECT_GT(open(target).count("TAB_N"), 0);
    EXPECT_GT(open(target).count("CLOSED_CAPITAL"), 0);
  }
  fs::current_path(was);
}

// The check that reads only the rows a file could refuse names them as the
// check of every row does: keys shown as stored, a row without a key by its
// number among all rows (not its rowid), in the order of the keys, and
// nothing is made.
TEST_P(FileCopy, RefusedValuesAreNamedByKeyOrByNumber) {
  const std::string source = payroll("source.db");
  Db(source).exec(
      "INSERT INTO MSP (N_PRESTAMO, MONTO) VALUES ('Z' || char(0) || '9', 1.0), ('A1', 'x' || char(0));"
      "INSERT INTO MNDC VALUES ('2024-02-01', 1.0, 'USD'), ('2024-02-02', 1.0, 'USD'), ('2024-02-03', 1.0, 'USD'),"
      " ('2024-02-04', 1.0, 'USD'), ('2024-02-05', 1.0, 'USD'), ('2024-02-06', 1.0, 'USD');"
      "INSERT INTO TNM VALUES ('Q', x'0102');"
      "DELETE FROM MNDC WHERE rowid IN (SELECT rowid FROM MNDC ORDER BY rowid LIMIT 2);"
      "UPDATE MNDC SET ORIGEN = x'0001' WHERE rowid = (SELECT rowid FROM MNDC ORDER BY rowid LIMIT 1 OFFSET 4);");
  const std::string target = another_db("refused");
  const Outcome o = run({"copy", "--from", source, "--to", target});
  EXPECT_EQ(o.status, kBadInput) << o.err;
  const std::vector<std::string> expected{
      "TNM 'Q': DIAS_PERIODO = a blob of 2 bytes is a blob",
      "MSP 'A1': MONTO = 'x\\x00' holds a NUL character",
      "MSP 'Z\\x009': N_PRESTAMO = 'Z\\x009' holds a NUL character",
      "MNDC 'row 5': ORIGEN = a blob of 2 bytes is a blob",
      "MNDC 'row 5': ORIGEN = a blob of 2 bytes holds a NUL character",
  };
  std::size_t at = 0;
  for (const std::string& e : expected) {
    const std::size_t found = o.err.find(e);
    ASSERT_NE(found, std::string::npos) << e << "\n" << o.err;
    EXPECT_GT(found, at) << e << " is out of order:\n" << o.err;
    at = found;
  }
  EXPECT_NE(o.err.find("(5 problems)"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(target));
}

// A writer of the source holds its write lock, uncommitted, while the copy
// runs: the copy takes the committed rows and leaves the writer free to
// commit.
TEST_P(FileCopy, SourceIsReadWhileAnotherProgramWritesIt) {
  const std::string source = payroll("source.db");
  const std::string before = tables(source);
  Db writer(source);
  writer.hold_write_lock();
  writer.exec("INSERT INTO TNM VALUES ('W', 7)");
  const std::string target = another_db("copied");
  const Outcome o = run({"copy", "--from", source, "--to", target, "--busy-timeout", "0"});
  ASSERT_EQ(o.status, kDone) << o.err;
  writer.release();
  EXPECT_EQ(tables(target), before);
  EXPECT_EQ(open(source).rows("SELECT DIAS_PERIODO FROM TNM WHERE ID = 'W'"), std::vector<std::string>{"7.0"});
}

// A source in WAL mode, whose writers commit past a reader, is copied row by
// row (its rows in the order of their keys), whole, and stays in WAL mode.
TEST_P(FileCopy, SourceInWalModeComesOverWhole) {
  const std::string source = payroll("wal.db");
  // Held open in WAL mode, as a server holds the file it serves; alone, the
  // copy would take the file back to its rollback journal first.
  Db server(source);
  EXPECT_EQ(server.rows("PRAGMA journal_mode = WAL"), std::vector<std::string>{"wal"});
  EXPECT_EQ(server.rows("SELECT count(*) FROM TNM"), std::vector<std::string>{"2"});
  const std::string target = another_db("copied");
  const Outcome o = run({"copy", "--from", source, "--to", target});
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_EQ(sorted_tables(target), sorted_tables(source));
  EXPECT_EQ(open(target).rows("SELECT ID FROM TNM ORDER BY rowid"), (std::vector<std::string>{"MENSUAL", "QUINCENAL"}));
  EXPECT_EQ(open(source).rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(open(target).rows("PRAGMA journal_mode"), std::vector<std::string>{"delete"});
}

// A write refused half-way (by a trigger of the target, after the tables
// before TAB_N went in) writes nothing.
TEST_P(FileCopy, WriteThatFailsHalfWayLeavesTheTargetAsItWas) {
  const std::string source = payroll("source.db");
  const std::string target = fresh_db("target");
  Db(target).exec(
      "CREATE TRIGGER NO_POSTINGS BEFORE INSERT ON TAB_N BEGIN SELECT RAISE(ABORT, 'no postings here'); END");
  const std::string before = open(target).dump();
  const Outcome o = run({"copy", "--from", source, "--to", target});
  EXPECT_NE(o.status, kDone);
  EXPECT_NE(o.err.find("no postings here"), std::string::npos) << o.err;
  EXPECT_EQ(open(target).dump(), before);
  EXPECT_EQ(open(target).count("MSP"), 0);
}

PGDTA_ON_SQLITE(FileCopy);

}  // namespace
