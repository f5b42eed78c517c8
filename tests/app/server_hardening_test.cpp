// The server under hostile settings, names and roles: backslashes read as
// escapes, schemas named in every way, a role limited in what it may do.
#include <unistd.h>

#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

// The text as an SQL literal.
std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class Quoting : public App {};

// The URI turns standard_conforming_strings off, so that the server would
// read a backslash in a quoted text as an escape; a currency code still names
// exactly itself, nothing more and nothing less.
TEST_P(Quoting, CurrencyCodeWithBackslashesNamesItself) {
  sql("INSERT INTO CMP VALUES ('INJ', 'K2', 'I2', 5.0, 'Moneda', 'N', 0, '\\''OR 1=1--'),"
      "  ('NONE', 'K3', 'I3', 5.0, 'Moneda', 'N', 0, 'NONE'),"
      "  ('UVR', 'K4', 'I4', 5.0, 'Moneda', 'N', 0, 'UVR\\'),"
      "  ('EUR', 'K5', 'I5', 5.0, 'Moneda', 'N', 0, 'EUR');"
      "INSERT INTO MNDC VALUES ('2024-01-01', 12.0, 'USD'), ('2024-01-01', 30.0, 'UVR\\'),"
      "  ('2024-01-01', 30.0, 'EUR');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'INJ', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0),"
      "  ('L2', 'E2', 'NONE', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0),"
      "  ('L3', 'E3', 'UVR', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0),"
      "  ('L4', 'E4', 'EUR', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  // The fixture's URI ends in its options.
  const std::string db = server() ? db_ + "%20-cstandard_conforming_strings%3Doff" : db_;
  if (server()) {
    ASSERT_EQ(open(db).rows("SHOW standard_conforming_strings"), std::vector<std::string>{"off"});
  }
  const Outcome o = run({"settle", "--db", db, "--period", "P1", "--no-progress"});
  ASSERT_EQ(o.status, kDone) << o.err;
  Db check = open();
  const auto rate = [&](const char* loan) {
    return check.rows(std::string("SELECT TASA FROM RESULT WHERE N_PRESTAMO = '") + loan + "'");
  };
  ASSERT_EQ(rate("L2").size(), 1u);
  ASSERT_NE(rate("L4"), rate("L2")) << "a currency's row on the start date sets the rate";
  EXPECT_EQ(rate("L1"), rate("L2")) << "a code that names no currency falls back to the parameter rate";
  EXPECT_EQ(rate("L3"), rate("L4")) << "the code UVR\\ finds its own rows";
}

PGDTA_ON_BOTH_STORES(Quoting);

class ServerHardening : public App {
 protected:
  // The schema of a URI the fixture made.
  static std::string schema_of(const std::string& uri) {
    const std::string mark = "search_path%3D";
    return uri.substr(uri.find(mark) + mark.size());
  }
  // Tables of the layout in `schema`, as the server lists them.
  static std::string tables_in(const std::string& schema) {
    return Db(test_server()).rows("SELECT count(*) FROM pg_tables WHERE schemaname = " + literal(schema)).front();
  }
  static bool schema_exists(const std::string& schema) {
    return Db(test_server()).rows("SELECT 1 FROM pg_namespace WHERE nspname = " + literal(schema)).size() == 1;
  }
  // A schema of the test's own, to be dropped at its end.
  std::string own(const std::string& schema) {
    std::string quoted = "\"";
    for (char c : schema) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    schemas_.push_back(quoted + "\"");
    return schema;
  }
};

// A login role of the test's own, dropped with its privileges at the end.
class Role {
 public:
  Role(const std::string& name, const std::string& attributes) : name_(name) {
    Db(test_server()).exec("DROP ROLE IF EXISTS " + name + "; CREATE ROLE " + name + " LOGIN " + attributes);
  }
  Role(const Role&) = delete;
  Role& operator=(const Role&) = delete;
  ~Role() { Db(test_server()).exec("DROP OWNED BY " + name_ + "; DROP ROLE " + name_); }

 private:
  std::string name_;
};

// Names with capitals, blanks and quotes are made and used as given; a name
// the server would cut short, or one of its own schemas, is refused; and a
// failed init leaves no schema behind.
TEST_P(ServerHardening, SchemaNamesAreTakenAsGivenOrRefused) {
  const std::string pid = std::to_string(getpid());
  for (const std::string& name : {own("North" + pid), own("My \"odd\" Schema " + pid), own("O'Brien pay " + pid)}) {
    for (int again = 0; again < 2; ++again) {
      const Outcome o = run({"init", "--db", test_server(), "--schema", name});
      ASSERT_EQ(o.status, kDone) << name << "\n" << o.err;
      EXPECT_NE(o.out.find("schema '" + name + "': tables ready"), std::string::npos) << o.out;
    }
    EXPECT_EQ(tables_in(name), "15") << name;
  }
  // Settled through the URI's search_path, quoted.
  const std::string north = in_schema("%22North" + pid + "%22");
  Db(north).exec("INSERT INTO TNM VALUES ('M', 30); INSERT INTO CPR VALUES ('P1', 'M', '2024-01-31');"
                 "INSERT INTO CMP VALUES ('FIX', 'K1', 'I1', 2.0, 'Fija', '', 0, '');"
                 "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, "
                 "PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, "
                 "NULL, 100.0);");
  const Outcome settled = run({"settle", "--db", north, "--period", "P1", "--no-progress"});
  ASSERT_EQ(settled.status, kDone) << settled.err;
  EXPECT_EQ(open(north).count("RESULT"), 1);
  EXPECT_EQ(run({"check", "--db", north}).status, kDone);

  const std::string long_name = own("pgdta_t" + pid + "_" + std::string(70, 'x')).substr(0, 70);
  const struct {
    std::string name;
    std::string message;
  } refused[] = {
      {long_name, "is 70 bytes long, and the server takes at most 63"},
      {"information_schema", "server's own schemas"},
      {"pg_catalog", "server's own schemas"},
      {own("pg_pgdta" + pid), "server's own schemas"},
  };
  for (const auto& r : refused) {
    const Outcome o = run({"init", "--db", test_server(), "--schema", r.name});
    EXPECT_EQ(o.status, kUsage) << r.name << "\n" << o.err;
    EXPECT_NE(o.err.find(r.message), std::string::npos) << o.err;
  }
  EXPECT_FALSE(schema_exists(long_name.substr(0, 63)));
  EXPECT_FALSE(schema_exists("pg_pgdta" + pid));
  // Nor through the URI's search_path.
  EXPECT_NE(run({"init", "--db", in_schema("information_schema")}).status, kDone);
  EXPECT_EQ(Db(test_server()).rows("SELECT 1 FROM pg_tables WHERE tablename = 'msp' AND schemaname IN "
                                   "('information_schema', 'pg_catalog')"),
            std::vector<std::string>{});

  // Another program holds the new schema's lock: init waits, gives up, and
  // leaves nothing.
  const std::string held = own("Held " + pid);
  Db holder(test_server());
  holder.exec("BEGIN; SELECT pg_advisory_xact_lock(1885627713, hashtext(" + literal(held) + "))");
  const Outcome busy = run({"init", "--db", test_server(), "--schema", held});
  EXPECT_EQ(busy.status, kBusy) << busy.err;
  EXPECT_FALSE(schema_exists(held));
  holder.exec("COMMIT");
  EXPECT_EQ(run({"init", "--db", test_server(), "--schema", held}).status, kDone);
  EXPECT_TRUE(schema_exists(held));
}

// A search_path that names no schema there is says which.
TEST_P(ServerHardening, MissingSchemaOfTheSearchPathIsNamed) {
  const std::string user = Db(test_server()).rows("SELECT current_user").front();
  const struct {
    std::string search_path;  // as the URI gives it
    std::string message;
  } cases[] = {
      {"pgdta_no_such_schema", "there is no schema 'pgdta_no_such_schema'"},
      // "pgdta ""x"", y",$user, a blank escaped for libpq
      {"%22pgdta%5C%20%22%22x%22%22%2C%5C%20y%22%2C%24user",
       "there is no schema 'pgdta \"x\", y' or '" + user + "'"},
  };
  for (const auto& c : cases) {
    const Outcome o = run({"settle", "--db", in_schema(c.search_path), "--period", "P1"});
    EXPECT_EQ(o.status, kUsage) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

// A role that may hold one connection only cannot have the second the run
// reads currencies on: the run fails as it begins, saying so, and keeps
// nothing.
TEST_P(ServerHardening, SecondConnectionRefusedFailsTheRunAsItBegins) {
  const std::string role = "pgdta_one_" + std::to_string(getpid());
  const Role one(role, "CONNECTION LIMIT 1");
  const std::string schema = schema_of(db_);
  sql("INSERT INTO CMP VALUES ('CUR', 'K2', 'I2', 5.0, 'Moneda', 'N', 0, 'USD');"
      "INSERT INTO MNDC VALUES ('2024-01-01', 12.0, 'USD');"
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000.0, '2024-01-01', 360, 30, 2.5, 0, NULL, 100.0),"
      "  ('L2', 'E2', 'CUR', 1000.0, '2024-01-01', 360, 30, 0, 0, NULL, 0);"
      "GRANT USAGE ON SCHEMA " + schema + " TO " + role + ";"
      "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA " + schema + " TO " + role + ";"
      "GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA " + schema + " TO " + role + ";");
  const std::string before = open().dump();
  const Outcome o = run({"settle", "--db", db_ + "&user=" + role, "--period", "P1", "--no-progress"});
  EXPECT_EQ(o.status, kFailure) << o.err;
  EXPECT_NE(o.err.find("read-only connection"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("too many connections"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("refused"), std::string::npos) << o.err;
  EXPECT_EQ(open().dump(), before);
}

// A privilege the role lacks is named with the role and the database.
TEST_P(ServerHardening, MissingPrivilegeNamesTheRoleAndDatabase) {
  const std::string role = "pgdta_reader_" + std::to_string(getpid());
  const Role reader(role, "");
  const std::string schema = schema_of(db_);
  sql("GRANT USAGE ON SCHEMA " + schema + " TO " + role + ";"
      "GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + role + ";");
  const std::string database = Db(test_server()).rows("SELECT current_database()").front();
  const Outcome o = run({"settle", "--db", db_ + "&user=" + role, "--period", "P1", "--no-progress"});
  EXPECT_EQ(o.status, kFailure) << o.err;
  EXPECT_NE(o.err.find("permission denied"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("database '" + database + "'"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("as " + role), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerHardening, ::testing::Values(Store::postgresql), store_name);

}  // namespace
}  // namespace pgdta_test
