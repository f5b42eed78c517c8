// export --all and import --all: a whole payroll, its runs and postings with
// it, through a folder of CSV files and a manifest, into an empty database of
// either store, where it goes on as it would have where it was.
#include <openssl/evp.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;
using nlohmann::json;

const char* const kTables[] = {"CMP",    "TNM",       "CPR", "MSP",        "SETTING", "RUN", "TAB_N",
                               "RRU",    "RESULT", "SHORTFALL", "EVT", "DEDUCTIBLE", "MNDC"};

std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr), 1);
  static const char* const kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += {kHex[digest[i] >> 4], kHex[digest[i] & 0x0f]};
  return hex;
}

class WholeExport : public App {
 protected:
  // Four periods of the fixture's 30-day payroll; loans at a fixed rate and
  // indexed on a currency, texts that CSV must quote, an empty text beside
  // no value.
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    generate(12);
    sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29'), ('P3', 'M', '2024-03-31'), ('P4', 'M', '2024-04-30');"
        "INSERT INTO SETTING VALUES ('Note', ' a, \"b\"\nc ', ''), ('Other', '=1+1', NULL);");
  }

  void settle_and_close(const std::string& db, const std::string& period) {
    const Outcome s = run({"settle", "--db", db, "--period", period, "--no-progress"});
    ASSERT_EQ(s.status, kDone) << s.err;
    const Outcome c = run({"close", "--db", db, "--period", period});
    ASSERT_EQ(c.status, kDone) << c.err;
  }

  // P1 and P2 closed, P3 settled and open.
  void make_history() {
    settle_and_close(db_, "P1");
    settle_and_close(db_, "P2");
    const Outcome s = settle("P3");
    ASSERT_EQ(s.status, kDone) << s.err;
  }

  Outcome export_all(const std::string& db, const std::string& dir, const Launch& launch = {}) {
    return run({"export", "--db", db, "--all", dir}, launch);
  }
  Outcome import_all(const std::string& dir, const std::string& db) {
    return run({"import", "--all", dir, "--db", db});
  }

  // What a command prints, which it must print the same of every copy.
  std::string shown(std::vector<std::string> args, const std::string& db) {
    args.insert(args.begin() + 1, {"--db", db});
    const Outcome o = run(args);
    EXPECT_EQ(o.status, kDone) << o.err;
    return o.out;
  }
  // Every table's rows, in an order of their own: a file keeps the order
  // rows were entered in, a server their keys'.
  std::string every_table(const std::string& db) {
    std::string out;
    for (const char* t : kTables) {
      std::istringstream text(shown({"export", "--table", t}, db));
      std::vector<std::string> lines;
      for (std::string line; std::getline(text, line);) lines.push_back(line);
      if (std::string_view(t) != "MNDC" && !lines.empty()) std::sort(lines.begin() + 1, lines.end());
      out += std::string(t) + ":\n" + fmt_lines(lines);
    }
    return out;
  }
  static std::string fmt_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }

  // An empty schema of its own on the test server, whatever the test's store.
  std::string server_schema() {
    static int serial = 0;
    const std::string schema = "pgdta_t" + std::to_string(getpid()) + "_whole" + std::to_string(++serial);
    schemas_.push_back(schema);
    Db(test_server()).exec("CREATE SCHEMA " + schema);
    return in_schema(schema);
  }
  // A database of each store that is not there yet, or has no tables.
  std::vector<std::string> new_targets() {
    static int serial = 0;
    std::vector<std::string> targets{(dir_ / ("target" + std::to_string(++serial) + ".db")).string()};
    if (!test_server().empty()) targets.push_back(server_schema());
    return targets;
  }
  // Whether the target was left as it was: no file, or a schema without tables.
  bool untouched(const std::string& target) {
    if (target.rfind("postgresql://", 0) != 0) return !fs::exists(target);
    return open(target).rows("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                             "current_schema()") == std::vector<std::string>{"0"};
  }
};

void rewrite(const fs::path& file, const std::function<void(std::string&)>& change) {
  std::string text = slurp(file);
  change(text);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The payroll goes through the files into a new database of each store with
// every row, and there the loans stand where they stood: balances,
// statements, periods; the next period settles to the same results.
TEST_P(WholeExport, RoundTripKeepsTheBalancesOnBothStores) {
  make_history();
  const fs::path dir = dir_ / "payroll";
  const Outcome out = export_all(db_, dir.string());
  ASSERT_EQ(out.status, kDone) << out.err;
  EXPECT_NE(out.out.find("of 13 table(s)"), std::string::npos) << out.out;

  // The manifest names each file with its rows and checksum.
  const json manifest = json::parse(slurp(dir / "manifest.json"));
  EXPECT_EQ(manifest["layout_version"], 9);
  ASSERT_EQ(manifest["files"].size(), std::size(kTables));
  for (const json& f : manifest["files"]) {
    const std::string table = f["table"];
    EXPECT_EQ(f["rows"].get<std::int64_t>(), open().count(table)) << table;
    EXPECT_EQ(f["sha256"], sha256(slurp(dir / f["file"].get<std::string>()))) << table;
  }
  EXPECT_GT(open().count("TAB_N"), 0);

  const std::string rows = every_table(db_);
  const std::string loans = shown({"loans", "--format", "json"}, db_);
  const std::string statement = shown({"statement", "--loan", "G000001", "--format", "json"}, db_);
  const std::string periods = shown({"periods", "--format", "json"}, db_);
  // The balances are not the loans' amounts: the closed runs count.
  EXPECT_EQ(loans.find("not started"), std::string::npos) << loans;

  std::vector<std::string> moved = new_targets();
  for (const std::string& target : moved) {
    SCOPED_TRACE(target);
    const Outcome in = import_all(dir.string(), target);
    ASSERT_EQ(in.status, kDone) << in.err;
    EXPECT_NE(in.out.find("imported"), std::string::npos) << in.out;
    EXPECT_EQ(every_table(target), rows);
    EXPECT_EQ(shown({"loans", "--format", "json"}, target), loans);
    EXPECT_EQ(shown({"statement", "--loan", "G000001", "--format", "json"}, target), statement);
    EXPECT_EQ(shown({"periods", "--format", "json"}, target), periods);
  }

  // The next period, on the original and on each copy alike; its runs are
  // numbered after the ones carried.
  settle_and_close(db_, "P3");
  settle_and_close(db_, "P4");
  const std::string after = shown({"loans", "--format", "json"}, db_);
  const std::string results = shown({"export", "--table", "RESULT"}, db_);
  const std::string postings = shown({"export", "--table", "TAB_N"}, db_);
  const char* const kRuns = "SELECT ID, CPR_ID, RUN_TYPE, CLOSED FROM RUN ORDER BY ID";
  for (const std::string& target : moved) {
    SCOPED_TRACE(target);
    settle_and_close(target, "P3");
    settle_and_close(target, "P4");
    EXPECT_EQ(shown({"loans", "--format", "json"}, target), after);
    EXPECT_EQ(shown({"export", "--table", "RESULT"}, target), results);
    EXPECT_EQ(shown({"export", "--table", "TAB_N"}, target), postings);
    EXPECT_EQ(open(target).rows(kRuns), open().rows(kRuns));
  }
}

// The files are read a block of lines at a time and written a batch of rows
// at a time: a table of more rows than a batch and of more bytes than a
// block, a text of many lines longer than a block, and a value a server
// cannot hold far down a file, named by its row.
TEST_P(WholeExport, FilesLargerThanABlockComeBackWhole) {
  // Made in an SQLite file, read into the test's store.
  const std::string source = (dir_ / "large.db").string();
  ASSERT_EQ(run({"init", "--db", source}).status, kDone);
  Db(source).exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
      "INSERT INTO MNDC (FECHA, VALOR, ORIGEN) SELECT date('1850-01-01', '+' || i || ' days'), i * 1.25, 'EUR' "
      "FROM n; "
      "INSERT INTO SETTING (NAME, CONCEPT, VALUE) SELECT 'Long', '', group_concat(printf('line %06d, \"quoted\"', i), "
      "char(10)) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) SELECT i FROM n)");
  const fs::path dir = dir_ / "large";
  const Outcome out = export_all(source, dir.string());
  ASSERT_EQ(out.status, kDone) << out.err;
  ASSERT_GT(fs::file_size(dir / "MNDC.csv"), std::uintmax_t{1} << 20);
  ASSERT_GT(fs::file_size(dir / "SETTING.csv"), std::uintmax_t{2} << 20);
  const std::string target = another_db("large-target");
  const Outcome in = import_all(dir.string(), target);
  ASSERT_EQ(in.status, kDone) << in.err;
  EXPECT_EQ(every_table(target), every_table(source));

  // Row 30 000 of MNDC's file, in its eighth batch, is no number.
  const fs::path bad = dir_ / "bad";
  fs::create_directories(bad);
  for (const auto& f : fs::directory_iterator(dir)) fs::copy_file(f.path(), bad / f.path().filename());
  std::string mndc = slurp(bad / "MNDC.csv");
  std::size_t at = 0;
  for (int line = 0; line < 30000; ++line) at = mndc.find('\n', at) + 1;
  const std::size_t comma = mndc.find(',', at);
  mndc.replace(comma + 1, mndc.find(',', comma + 1) - comma - 1, "\"lots\"");
  std::ofstream(bad / "MNDC.csv", std::ios::binary) << mndc;
  json manifest = json::parse(slurp(bad / "manifest.json"));
  for (json& f : manifest["files"]) {
    if (f["table"] == "MNDC") f["sha256"] = sha256(mndc);
  }
  std::ofstream(bad / "manifest.json", std::ios::binary) << manifest.dump(2);
  const std::string refused = another_db("refused");
  const Outcome no = import_all(bad.string(), refused);
  if (server()) {
    EXPECT_EQ(no.status, kBadInput) << no.err;
    EXPECT_NE(no.err.find("MNDC 'row 30000': VALOR = 'lots' is not a number"), std::string::npos) << no.err;
  } else {
    // A file's column holds any value.
    ASSERT_EQ(no.status, kDone) << no.err;
    EXPECT_EQ(open(refused).rows("SELECT VALOR FROM MNDC ORDER BY rowid LIMIT 1 OFFSET 29999"),
              std::vector<std::string>{"lots"});
  }
}

// A file that is not as it was exported is named, and nothing is written:
// no target is made, no table created.
TEST_P(WholeExport, FilesThatDifferFromTheManifestAreRefusedByName) {
  make_history();
  const fs::path exported = dir_ / "payroll";
  ASSERT_EQ(export_all(db_, exported.string()).status, kDone);
  const auto manifest_edit = [](const std::function<void(json&)>& edit) {
    return [edit](const fs::path& dir) {
      rewrite(dir / "manifest.json", [&](std::string& text) {
        json m = json::parse(text);
        edit(m);
        text = m.dump(2);
      });
    };
  };
  // Changes a file and gives the manifest its new checksum, so that the
  // later checks see it.
  const auto consistent_edit = [](const std::string& file, const std::function<void(std::string&)>& change) {
    return [file, change](const fs::path& dir) {
      rewrite(dir / file, change);
      rewrite(dir / "manifest.json", [&](std::string& text) {
        json m = json::parse(text);
        for (json& f : m["files"]) {
          if (f["file"] == file) f["sha256"] = sha256(slurp(dir / file));
        }
        text = m.dump(2);
      });
    };
  };
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases{
      {"a byte changed",
       [](const fs::path& dir) {
         rewrite(dir / "TAB_N.csv", [](std::string& t) { t[t.rfind(',') + 1] ^= 1; });
       },
       {"TAB_N.csv: its SHA-256 checksum is", "the file was changed after it was exported"}},
      {"a row taken out of a file and its checksum",
       consistent_edit("TNM.csv", [](std::string& t) { t.erase(t.rfind('\n', t.size() - 2) + 1); }),
       {"TNM.csv: has 0 row(s), the manifest 1"}},
      {"a file gone", [](const fs::path& dir) { fs::remove(dir / "RUN.csv"); },
       {"RUN.csv: the manifest lists it, but it cannot be read"}},
      {"another layout", manifest_edit([](json& m) { m["layout_version"] = 3; }),
       {"manifest.json: the files are of layout version 3; this program reads those of layout version 9"}},
      {"a table left out", manifest_edit([](json& m) { m["files"].erase(5); }),
       {"manifest.json: lists no file of RUN"}},
      {"a file outside the folder", manifest_edit([](json& m) { m["files"][0]["file"] = "../payroll/CMP.csv"; }),
       {"CMP: the file '../payroll/CMP.csv' is not a name inside the folder"}},
      {"a row that does not fit its header",
       consistent_edit("TNM.csv", [](std::string& t) { t += "X,30,1\n"; }),
       {"TNM.csv: line 3: has 3 field(s); the header has 2"}},
      // What copy refuses, import refuses too.
      {"a value copy refuses",
       consistent_edit("CMP.csv", [](std::string& t) { t.replace(t.find("Fija"), 4, std::string("Fi\0a", 4)); }),
       {"CMP 'FIX': TIPO_TASA = 'Fi", "holds a NUL character"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = dir_ / "tampered";
    fs::remove_all(dir);
    fs::copy(exported, dir);
    c.change(dir);
    for (const std::string& target : new_targets()) {
      const Outcome o = import_all(dir.string(), target);
      EXPECT_EQ(o.status, kBadInput) << o.err;
      for (const std::string& m : c.messages) EXPECT_NE(o.err.find(m), std::string::npos) << m << "\n" << o.err;
      EXPECT_NE(o.err.find("nothing was imported"), std::string::npos) << o.err;
      EXPECT_TRUE(untouched(target)) << target;
    }
  }

  // Without its manifest the folder holds no finished export.
  const fs::path unfinished = dir_ / "unfinished";
  fs::copy(exported, unfinished);
  fs::remove(unfinished / "manifest.json");
  const std::string target = new_targets().front();
  const Outcome o = import_all(unfinished.string(), target);
  EXPECT_EQ(o.status, kBadInput);
  EXPECT_NE(o.err.find("has no manifest.json"), std::string::npos) << o.err;
  EXPECT_TRUE(untouched(target));
}

// A database that holds rows takes none, and says what it holds; a typed
// server takes no value its columns cannot hold.
TEST_P(WholeExport, ATargetThatCannotTakeTheRowsIsRefused) {
  make_history();
  const std::string dir = (dir_ / "payroll").string();
  ASSERT_EQ(export_all(db_, dir).status, kDone);
  const std::string other = fresh_db("other");
  Db(other).exec("INSERT INTO TNM VALUES ('Q', 15);");
  const std::string before = open(other).dump();
  const Outcome o = import_all(dir, other);
  EXPECT_EQ(o.status, kBadInput) << o.err;
  EXPECT_NE(o.err.find("TNM: 1 rows are there already: import into a database with no rows"), std::string::npos)
      << o.err;
  EXPECT_EQ(o.err.find("MSP:"), std::string::npos) << "only tables with rows are named: " << o.err;
  EXPECT_EQ(open(other).dump(), before);
  // The payroll's own database is not empty either.
  const std::string own = open().dump();
  EXPECT_EQ(import_all(dir, db_).status, kBadInput);
  EXPECT_EQ(open().dump(), own);

  // An SQLite file holds a real where a whole number belongs, and a text
  // where a number does, even one that reads as a number elsewhere; another
  // file takes them as they are.
  const std::string file = (dir_ / "loose.db").string();
  ASSERT_EQ(import_all(dir, file).status, kDone);
  Db(file).exec("UPDATE MSP SET Plazo = 2.5 WHERE N_PRESTAMO = 'G000001'; INSERT INTO TNM VALUES ('X', 'inf')");
  const std::string loose = (dir_ / "loose").string();
  ASSERT_EQ(export_all(file, loose).status, kDone);
  const std::string again = (dir_ / "again.db").string();
  ASSERT_EQ(import_all(loose, again).status, kDone);
  const std::string values = "SELECT typeof(Plazo), Plazo, typeof(DIAS_PERIODO), DIAS_PERIODO FROM MSP, TNM "
                             "WHERE N_PRESTAMO = 'G000001' AND TNM.ID = 'X'";
  EXPECT_EQ(Db(again).rows(values), std::vector<std::string>{"real|2.5|text|inf"});

  // The server's typed columns take neither.
  if (test_server().empty()) return;
  const std::string server = server_schema();
  const Outcome typed = import_all(loose, server);
  EXPECT_EQ(typed.status, kBadInput) << typed.err;
  EXPECT_NE(typed.err.find("MSP 'G000001': Plazo = 2.5 is not a whole number"), std::string::npos) << typed.err;
  EXPECT_NE(typed.err.find("TNM 'X': DIAS_PERIODO = 'inf' is not a number"), std::string::npos) << typed.err;
  EXPECT_TRUE(untouched(server));
}

// The folder is new or empty; nothing in it is overwritten, and an export
// that fails leaves no manifest, nor any file of its own.
TEST_P(WholeExport, AFolderWithFilesIsRefusedAndAFailedExportLeavesNothing) {
  make_history();
  const fs::path dir = dir_ / "full";
  fs::create_directories(dir);
  std::ofstream(dir / "MSP.csv") << "keep me\n";
  Outcome o = export_all(db_, dir.string());
  EXPECT_EQ(o.status, kBadInput) << o.err;
  EXPECT_NE(o.err.find("the folder " + dir.string() + " is not empty"), std::string::npos) << o.err;
  EXPECT_EQ(slurp(dir / "MSP.csv"), "keep me\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  const fs::path plain = dir_ / "plain.txt";
  std::ofstream(plain) << "x";
  o = export_all(db_, plain.string());
  EXPECT_EQ(o.status, kBadInput) << o.err;
  EXPECT_NE(o.err.find("is there and is not a folder"), std::string::npos) << o.err;

  // An empty folder is taken.
  const fs::path empty = dir_ / "empty";
  fs::create_directories(empty);
  o = export_all(db_, empty.string());
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_TRUE(fs::exists(empty / "manifest.json"));

  // A disk that fills up part way: the largest file does not fit.
  fs::path largest;
  for (const fs::directory_entry& e : fs::directory_iterator(empty)) {
    if (largest.empty() || e.file_size() > fs::file_size(largest)) largest = e.path();
  }
  Launch small_disk;
  small_disk.file_size_limit = fs::file_size(largest) - 1;
  const fs::path failed = dir_ / "failed";
  o = export_all(db_, failed.string(), small_disk);
  EXPECT_EQ(o.status, kFailure) << o.err;
  EXPECT_NE(o.err.find("cannot write " + (failed / largest.filename()).string()), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(failed)) << "the folder the export made is taken back";
  fs::create_directories(failed);
  o = export_all(db_, failed.string(), small_disk);
  EXPECT_EQ(o.status, kFailure) << o.err;
  EXPECT_TRUE(fs::exists(failed));
  EXPECT_TRUE(fs::is_empty(failed)) << "no manifest, and no file of the export, is left";

  // A value no file carries back: nothing is written (a server's columns
  // hold no blob).
  if (server()) return;
  sql("INSERT INTO TNM VALUES ('B', x'00ff')");
  const fs::path refused = dir_ / "refused";
  o = export_all(db_, refused.string());
  EXPECT_EQ(o.status, kBadInput) << o.err;
  EXPECT_NE(o.err.find("TNM 'B': DIAS_PERIODO = a blob of 2 bytes is a blob"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(refused));
}

// An export of MSP alone says, once runs are closed, that it does not carry
// the balances.
TEST_P(WholeExport, ExportOfTheLoansAloneWarnsOnceRunsAreClosed) {
  ASSERT_EQ(settle("P1").status, kDone);
  const auto msp = [&] { return run({"export", "--db", db_, "--table", "msp"}); };
  Outcome o = msp();
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_EQ(o.err, "") << "an open run counts in no balance";

  ASSERT_EQ(run({"close", "--db", db_, "--period", "P1"}).status, kDone);
  o = msp();
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_EQ(o.out.find("note"), std::string::npos) << "the note goes to standard error only: " << o.out;
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 13) << o.out;
  EXPECT_NE(o.err.find("pgdta: note: "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("has 1 closed run(s)"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("only 'pgdta export --all' (with 'pgdta import --all') or 'pgdta copy' keeps the balances"),
            std::string::npos)
      << o.err;
  o = run({"export", "--db", db_, "--table", "CMP"});
  EXPECT_EQ(o.status, kDone);
  EXPECT_EQ(o.err, "");

  // --all stands for the options of one table.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"export", "--db", db_},
           {"export", "--db", db_, "--all", (dir_ / "x").string(), "--table", "MSP"},
           {"import", "--db", db_},
           {"import", "--db", db_, "--all", (dir_ / "x").string(), "--table", "MSP", "f.csv"},
       }) {
    EXPECT_EQ(run(args).status, kUsage) << args.size();
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

PGDTA_ON_BOTH_STORES(WholeExport);

}  // namespace
