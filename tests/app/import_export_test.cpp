// pgdta import and export: CSV files in, checked as settle checks them, and
// tables out in a form that comes back unchanged.
#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;

const std::string kExamples = std::string(PGDTA_SOURCE_DIR) + "/examples/";
const char* const kOrder[] = {"TNM", "CPR", "CMP", "MNDC", "SETTING", "MSP"};

class Import : public App {
 protected:
  Outcome import(const std::string& db, const std::string& table, const std::string& file,
                 std::vector<std::string> more = {}) {
    std::vector<std::string> args{"import", "--db", db, "--table", table};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(file);
    return run(args);
  }
  void import_examples(const std::string& db) {
    for (const char* table : kOrder) {
      const Outcome o = import(db, table, kExamples + table + ".csv");
      ASSERT_EQ(o.status, kDone) << table << "\n" << o.err;
    }
  }
};

// The examples load, settle, and what export writes of each table, import
// reads back into an empty database as the very same rows.
TEST_P(Import, ExportedTablesReadBackUnchanged) {
  const std::string db = fresh_db("examples.db");
  import_examples(db);
  // Texts a spreadsheet would run, separators, quotes, blanks, line breaks,
  // and an empty text beside no value.
  Db(db).exec(
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('=HYPERLINK(\"x\")', '@E, \"9\"', 'FIJA', 1000, '2024-01-01', 360, 30, 0, 0, NULL, "
      "0.1, 'MENSUAL');"
      "INSERT INTO SETTING VALUES ('Note', ' two\nlines ', ''), ('Other', '-1+1', NULL);");
  ASSERT_EQ(run({"settle", "--db", db, "--period", "Q2401B", "--no-progress", "--employee", "E001"}).status, kDone);
  const std::string copy = fresh_db("copy.db");
  for (const char* table : kOrder) {
    const std::string file = (dir_ / (std::string(table) + ".out.csv")).string();
    const Outcome out = run({"export", "--db", db, "--table", table, "--output", file});
    ASSERT_EQ(out.status, kDone) << out.err;
    const std::string text = slurp(file);
    EXPECT_EQ(text.find("\n="), std::string::npos) << "a formula reached a spreadsheet:\n" << text;
    EXPECT_EQ(text.find(",="), std::string::npos) << text;
    EXPECT_EQ(text.find(",@"), std::string::npos) << text;
    const Outcome in = import(copy, table, file);
    ASSERT_EQ(in.status, kDone) << table << "\n" << in.err << text;
    // In the order entered; on the server every row in full, which tells them apart.
    const std::string rows =
        server() ? "SELECT * FROM " + std::string(table) + " T ORDER BY T::text"
                 : "SELECT * FROM " + std::string(table) + " ORDER BY rowid";
    EXPECT_EQ(Db(copy).rows(rows), Db(db).rows(rows)) << table;
  }
  const std::string types = server() ? "SELECT typeof(VALUE), typeof(CUOTA) FROM SETTING, MSP ORDER BY SETTING::text, MSP::text"
                                     : "SELECT typeof(VALUE), typeof(CUOTA) FROM SETTING, MSP ORDER BY SETTING.rowid, MSP.rowid";
  EXPECT_EQ(Db(copy).rows(types), Db(db).rows(types));
  // The ledger's tables are exported too, by run.
  const Outcome tab = run({"export", "--db", db, "--table", "tab_n", "--run", "1"});
  ASSERT_EQ(tab.status, kDone) << tab.err;
  EXPECT_EQ(tab.out.substr(0, tab.out.find('\n')), "RUN_ID,SEQ,N_PRESTAMO,CODIGO,VALOR,AUX_CODIGO,AUX_VALOR,BOOKED,ROLE");
  EXPECT_NE(tab.out.find("\n1,1,P-101,PI01,18,\"\",0,18,I\n"), std::string::npos) << tab.out;
}

TEST_P(Import, HeaderInAnyOrderAndCaseEmptyFieldsTakeDefaults) {
  const std::string file = write("msp.csv",
                                 "f_ult_dscto,n_prestamo,Cmp_Id,monto,F_INICIO,plazo,AMORTIZACION\n"
                                 ",L1,FIX,1000,2024-01-01,360,30\n"
                                 "\"\",L2,FIX,500.5,2024-01-01,360,30\n");
  const Outcome o = import(db_, "msp", file);
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_NE(o.out.find("2 row(s) into MSP (2 added, 0 replaced)"), std::string::npos) << o.out;
  // An empty field is the column's default, "" an empty text: both no date.
  EXPECT_EQ(open().rows("SELECT N_PRESTAMO, EMPLEADO, MONTO, typeof(F_ULT_DSCTO), TASA, CUOTA FROM MSP"),
            (std::vector<std::string>{"L1||1000.0|null|0.0|0.0", "L2||500.5|text|0.0|0.0"}));
  EXPECT_EQ(settle("P1").status, kDone);
}

TEST_P(Import, ReplaceTakesTheFilesColumnsAndKeepsTheOthers) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000, '2024-01-01', 360, 30, 2.5, 0, '2024-01-15', 100);");
  const std::string file = write("cuota.csv", "N_PRESTAMO,CUOTA\nL1 ,120\n");
  const Outcome refused = import(db_, "MSP", file);
  EXPECT_EQ(refused.status, kBadInput);
  EXPECT_NE(refused.err.find("cuota.csv line 2: MSP has a row with the key 'L1' already; give --replace"),
            std::string::npos)
      << refused.err;
  const Outcome replaced = import(db_, "MSP", file, {"--replace"});
  ASSERT_EQ(replaced.status, kDone) << replaced.err;
  EXPECT_NE(replaced.out.find("(0 added, 1 replaced)"), std::string::npos) << replaced.out;
  EXPECT_EQ(open().rows("SELECT N_PRESTAMO, EMPLEADO, MONTO, F_ULT_DSCTO, CUOTA FROM MSP"),
            std::vector<std::string>{"L1|E1|1000.0|2024-01-15|120.0"});

  // MNDC has no key: a currency's values on a date are replaced together, and
  // values of one date in one file stay in the file's order.
  sql("INSERT INTO MNDC VALUES ('2024-01-01', 10, 'USD'), ('2024-02-01', 11, 'USD');");
  const std::string rates = write("rates.csv", "ORIGEN,FECHA,VALOR\nUSD,2024-01-01,12\nUSD,2024-01-01,13\n");
  EXPECT_EQ(import(db_, "MNDC", rates).status, kBadInput);
  ASSERT_EQ(import(db_, "MNDC", rates, {"--replace"}).status, kDone);
  EXPECT_EQ(open().rows("SELECT FECHA, VALOR FROM MNDC ORDER BY ORIGEN, FECHA, " + entry()),
            (std::vector<std::string>{"2024-01-01|12.0", "2024-01-01|13.0", "2024-02-01|11.0"}));
}

// Each refusal names the file, the line, the column and the value, and
// leaves the database as it was.
TEST_P(Import, ProblemsAreListedAndNothingIsWritten) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('OLD', 'E9', 'FIX', 1000.5, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  struct Case {
    std::string table;
    std::string text;
    int status;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases{
      {"MSP", "N_PRESTAMO,MONTO\nA,1\"2\n", kBadInput, {"f.csv line 2: a quote inside field 2"}},
      {"MSP", "N_PRESTAMO,MONTO\nA,\"1\"2\n", kBadInput, {"f.csv line 2: text after the closing quote of field 2"}},
      {"MSP", "N_PRESTAMO,MONTO\nA,\"12\n", kBadInput, {"f.csv line 2: a quoted field that starts on this line"}},
      {"MSP", "", kBadInput, {"f.csv is empty"}},
      {"MSP", "N_PRESTAMO,SALDO\nA,1\n", kBadInput, {"f.csv line 1: column 'SALDO' (header field 2): MSP has no such"}},
      {"MSP", "MONTO\n1\n", kBadInput, {"there is no column N_PRESTAMO"}},
      {"MSP", "N_PRESTAMO,MONTO,monto\nA,1,2\n", kBadInput, {"column 'monto' (header field 3) is named again"}},
      {"MSP",
       "N_PRESTAMO,EMPLEADO,CMP_ID,MONTO,F_INICIO,Plazo,Amortizacion\n"
       "OK,E1,FIX,1000,2024-01-01,360,30\n"
       "B1,E1,NOPE,much,2024-13-01,3000000000,0\n"
       "B2,E1,FIX,1000\n"
       ",E1,FIX,1000,2024-01-01,360,30\n"
       "OK,E1,FIX,1000,2024-01-01,360,30\n",
       kBadInput,
       {"f.csv line 3: CMP_ID = 'NOPE' names no CMP row", "f.csv line 3: MONTO = 'much' is not a number",
        "f.csv line 3: F_INICIO = '2024-13-01' is not a date",
        "f.csv line 3: Plazo = 3000000000 is outside the 32-bit integer range",
        "f.csv line 3: Amortizacion = 0 must be greater than 0", "f.csv line 4: has 4 fields; the header has 7",
        "f.csv line 5: column N_PRESTAMO is empty", "f.csv line 6: MSP has the key 'OK' of line 2 too"}},
      {"CPR", "ID,TNM_ID,F_Fin\nP9,W,2024-02-30\n", kBadInput,
       {"f.csv line 2: TNM_ID = 'W' names no TNM row", "f.csv line 2: F_Fin = '2024-02-30' is not a date"}},
      {"CMP", "ID,Cpto_k,TASA\nWIDE,CAPITAL,x\n", kBadInput,
       {"f.csv line 2: Cpto_k = 'CAPITAL' is 7 bytes long; at most 4 fit", "f.csv line 2: TASA = 'x' is not a number"}},
      // What the file does to rows already there counts too.
      {"SETTING", "NAME,VALUE\npgdta:Decimals,0\n", kBadInput,
       {"f.csv: with its rows, MSP 'OLD': MONTO = 1000.5 has more decimals than the 0"}},
      {"SETTING", "NAME,VALUE\npgdta:Decimals,nine\n", kBadInput, {"f.csv line 2: VALUE = 'nine' is not a number"}},
      {"RESULT", "RUN_ID\n1\n", kUsage, {"RESULT is written by settle and close"}},
      {"PAY", "ID\n1\n", kUsage, {"there is no input table 'PAY'"}},
  };
  const std::string before = open().dump();
  for (const Case& c : cases) {
    const Outcome o = import(db_, c.table, write("f.csv", c.text));
    EXPECT_EQ(o.status, c.status) << c.text << "\n" << o.err;
    for (const std::string& m : c.messages) EXPECT_NE(o.err.find(m), std::string::npos) << m << "\n" << o.err;
    EXPECT_EQ(open().dump(), before) << c.text;
  }
  EXPECT_EQ(import(db_, "MSP", (dir_ / "none.csv").string()).status, kUsage);
}

TEST_P(Import, StandardInputAndProblemsAlreadyThere) {
  // The old loan's date is wrong; a file that does not touch it still loads,
  // with a note.
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('OLD', 'E9', 'FIX', 1000, '2024-13-01', 360, 30, 0, 0, NULL, 0, 'M');");
  const Outcome o = run({"import", "--db", db_, "--table", "TNM", "-"}, "ID,DIAS_PERIODO\nQ,15\n");
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_NE(o.out.find("standard input: 1 row(s) into TNM"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("MSP 'OLD': F_INICIO = '2024-13-01' is not a date"), std::string::npos) << o.err;
  // Replacing the loan with a row that is still wrong is the file's problem.
  const Outcome still = run({"import", "--db", db_, "--table", "MSP", "--replace", "-"},
                            "N_PRESTAMO,F_INICIO\nOLD,2024-14-01\n");
  EXPECT_EQ(still.status, kBadInput);
  EXPECT_NE(still.err.find("standard input line 2: F_INICIO = '2024-14-01' is not a date"), std::string::npos)
      << still.err;
}

TEST_P(Import, ExportRefusals) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases{
      {{"--table", "PAY"}, kUsage, "no table 'PAY' to export"},
      {{"--table", "MSP", "--run", "1"}, kUsage, "MSP has no runs"},
      {{"--table", "RESULT", "--run", "9"}, kBadInput, "no run 9"},
      {{"--table", "MSP", "--output", (dir_ / "no" / "such" / "dir.csv").string()}, kFailure, "cannot write"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"export", "--db", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, c.status) << c.message << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

PGDTA_ON_BOTH_STORES(Import);

}  // namespace
