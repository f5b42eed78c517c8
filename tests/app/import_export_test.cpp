// pgdta import and export: CSV files in, checked as settle checks them, and
// tables out in a form that comes back unchanged.
#include <fmt/format.h>

#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;

// Runs the import and export commands as a user would and judges them by exit status, by pieces of
// their messages and by the rows in the database. The round trips load the example tables, export
// each one, import it into a second database and compare the rows of both. The refusals take a
// dump of the database first and expect the same dump after every bad file. Tables are loaded in
// the order of kOrder, since a row may name rows of a table before it. Where the two stores
// differ, in row order or in a message, server() picks what is expected.
const std::string kExamples = std::string(PGDTA_SOURCE_DIR) + "/examples/";
// TNM comes before CPR, and CMP before MSP, because import refuses a row whose TNM_ID or CMP_ID
// names no row yet. The same order serves for loading the exported files into an empty database.
const char* const kOrder[] = {"TNM", "CPR", "CMP", "MNDC", "SETTING", "MSP"};

class Import : public App {
 protected:
  // Puts the options in `more` ahead of the file, which is the last argument. An option that took
  // more than one value would therefore swallow the file name; ValuesNotInTheFilesFormsAreRefused
  // checks that --ignore-column does not.
  Outcome import(const std::string& db, const std::string& table, const std::string& file,
                 std::vector<std::string> more = {}) {
    std::vector<std::string> args{"import", "--db", db, "--table", table};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(file);
    return run(args);
  }
  // A failed ASSERT here ends only this helper: the failure is recorded, but the calling test goes
  // on with the tables loaded so far.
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
  // Makes run 1, which the export of tab_n below asks for. One employee is enough: loan P-101,
  // whose posting is looked for, belongs to E001.
  ASSERT_EQ(run({"settle", "--db", db, "--period", "Q2401B", "--no-progress", "--employee", "E001"}).status, kDone);
  const std::string copy = fresh_db("copy.db");
  for (const char* table : kOrder) {
    const std::string file = (dir_ / (std::string(table) + ".out.csv")).string();
    const Outcome out = run({"export", "--db", db, "--table", table, "--output", file});
    ASSERT_EQ(out.status, kDone) << out.err;
    const std::string text = slurp(file);
    // A field can start a line or follow a separator, so both places are searched. The loan
    // '=HYPERLINK("x")' is in the first column and the employee '@E, "9"' in a later one, so each
    // kind of place has a value that would show up.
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
  // The rows above are compared as text, which does not tell a number from the same digits stored
  // as text; typeof does. Joining SETTING with MSP without a condition gives every pair of their
  // rows, so one query covers both columns, and the order by both tables makes the two lists
  // comparable.
  const std::string types = server() ? "SELECT typeof(VALUE), typeof(CUOTA) FROM SETTING, MSP ORDER BY SETTING::text, MSP::text"
                                     : "SELECT typeof(VALUE), typeof(CUOTA) FROM SETTING, MSP ORDER BY SETTING.rowid, MSP.rowid";
  EXPECT_EQ(Db(copy).rows(types), Db(db).rows(types));
  // The ledger's tables are exported too, by run.
  const Outcome tab = run({"export", "--db", db, "--table", "tab_n", "--run", "1"});
  // The table was asked for in lower case; names of tables are taken in any case.
  ASSERT_EQ(tab.status, kDone) << tab.err;
  EXPECT_EQ(tab.out.substr(0, tab.out.find('\n')), "RUN_ID,SEQ,N_PRESTAMO,CODIGO,VALOR,AUX_CODIGO,AUX_VALOR,BOOKED,ROLE");
  // AUX_CODIGO holds an empty text and is written as "", because a bare empty field would read
  // back as the column's default.
  EXPECT_NE(tab.out.find("\n1,1,P-101,PI01,18,\"\",0,18,I\n"), std::string::npos) << tab.out;
}

// EMPLEADO, TASA and CUOTA are not in the header at all, and F_ULT_DSCTO is there but empty in the
// first row. All of them must end up with values that settle accepts, which the last step tries.
TEST_P(Import, HeaderInAnyOrderAndCaseEmptyFieldsTakeDefaults) {
  const std::string file = write("msp.csv",
                                 "f_ult_dscto,n_prestamo,Cmp_Id,monto,F_INICIO,plazo,AMORTIZACION\n"
                                 ",L1,FIX,1000,2024-01-01,360,30\n"
                                 "\"\",L2,FIX,500.5,2024-01-01,360,30\n");
  const Outcome o = import(db_, "msp", file);
  ASSERT_EQ(o.status, kDone) << o.err;
  // The count names the table as MSP although the command said "msp".
  EXPECT_NE(o.out.find("2 row(s) into MSP (2 added, 0 replaced)"), std::string::npos) << o.out;
  // An empty field is the column's default, "" an empty text: both no date.
  EXPECT_EQ(open().rows("SELECT N_PRESTAMO, EMPLEADO, MONTO, typeof(F_ULT_DSCTO), TASA, CUOTA FROM MSP"),
            (std::vector<std::string>{"L1||1000.0|null|0.0|0.0", "L2||500.5|text|0.0|0.0"}));
  const Outcome settled = settle("P1");
  EXPECT_EQ(settled.status, kDone) << settled.err;
}

// The file has only the key and CUOTA. A replaced row takes 120 for its 100 and keeps its
// employee, amount, start and last date, so a short file can correct one column without wiping the
// rest.
TEST_P(Import, ReplaceTakesTheFilesColumnsAndKeepsTheOthers) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'FIX', 1000, '2024-01-01', 360, 30, 2.5, 0, '2024-01-15', 100);");
  // The key is written with a blank after it, "L1 ", and still has to meet the stored 'L1': the
  // message names it without the blank, and the replacement counts as one row replaced and none
  // added.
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
  // The columns stand in another order than the table's. With --replace the stored 10 of
  // 2024-01-01 gives way to both 12 and 13, while 11 of 2024-02-01, a date the file does not name,
  // stays.
  const std::string rates = write("rates.csv", "ORIGEN,FECHA,VALOR\nUSD,2024-01-01,12\nUSD,2024-01-01,13\n");
  EXPECT_EQ(import(db_, "MNDC", rates).status, kBadInput);
  ASSERT_EQ(import(db_, "MNDC", rates, {"--replace"}).status, kDone);
  // Two rows share currency and date, so the order of entry is the last sort key; without it 12
  // and 13 could come back either way round.
  EXPECT_EQ(open().rows("SELECT FECHA, VALOR FROM MNDC ORDER BY ORIGEN, FECHA, " + entry()),
            (std::vector<std::string>{"2024-01-01|12.0", "2024-01-01|13.0", "2024-02-01|11.0"}));
}

// Each refusal names the file, the line, the column and the value, and
// leaves the database as it was.
TEST_P(Import, ProblemsAreListedAndNothingIsWritten) {
  // The amount has one decimal so that the SETTING case below, which allows 0 decimals, clashes
  // with a row the file itself does not hold.
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA) VALUES ('OLD', 'E9', 'FIX', 1000.5, '2024-01-01', 360, 30, 0, 0, NULL, 0);");
  // One bad file: the table it is meant for, its whole text, the exit status, and pieces of the
  // message that must all appear. Other text in the message is not checked.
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
  // Taken once for all cases: as none may write anything, each case starts from this same state. A
  // case that did write would make the later ones fail as well.
  const std::string before = open().dump();
  for (const Case& c : cases) {
    const Outcome o = import(db_, c.table, write("f.csv", c.text));
    EXPECT_EQ(o.status, c.status) << c.text << "\n" << o.err;
    for (const std::string& m : c.messages) EXPECT_NE(o.err.find(m), std::string::npos) << m << "\n" << o.err;
    EXPECT_EQ(open().dump(), before) << c.text;
  }
  // A file that does not exist is a wrong command, not bad contents.
  EXPECT_EQ(import(db_, "MSP", (dir_ / "none.csv").string()).status, kUsage);
}

// A fault that was there before the import is only noted, under the row's key, and the status
// stays kDone. Once the file writes that row, the same kind of fault is the file's own: it is
// named by line and the import is refused.
TEST_P(Import, StandardInputAndProblemsAlreadyThere) {
  // The old loan's date is wrong; a file that does not touch it still loads,
  // with a note.
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('OLD', 'E9', 'FIX', 1000, '2024-13-01', 360, 30, 0, 0, NULL, 0, 'M');");
  // "-" stands for standard input, whose text is the second argument of run; messages then say
  // "standard input" where a file's name would be.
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

// The statuses tell the causes apart. An unknown table, or --run for a table without runs, is a
// wrong command; run 9 of RESULT is a proper request for something the database does not hold; an
// output path whose folder is not there is a failure to write.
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

// A file as a clerk saves it from a spreadsheet where the decimal mark is a
// comma: semicolons, 1.234,56, 31/01/2024, Windows-1252, a column of notes.
const std::string kOfficeMsp =
    "N_PRESTAMO;EMPLEADO;CMP_ID;MONTO;F_INICIO;Plazo;Amortizacion;TASA;F_ULT_DSCTO;Notas\r\n"
    "L1;Pe\xF1" "a;FIX;1.234,56;31/01/2024;360;30;1,5;;pagado en \x80\r\n"
    "L2;Mu\xF1oz;FIX;\"2.000.000,5\";1/2/2024;1.200;30;0;15/02/2024;\r\n";
// The positions count: `without` in the next test cuts options out by index, with --encoding at 0,
// --decimal-comma at 2, --date-format at 3 and --ignore-column at 5. The column is given as
// "notas" while the header says "Notas", so the match must not depend on case.
const std::vector<std::string> kOfficeForms{"--encoding", "windows-1252", "--decimal-comma", "--date-format",
                                            "DD/MM/YYYY", "--ignore-column", "notas"};

TEST_P(Import, AFileOfAnOfficeSpreadsheetLoadsInItsForms) {
  const Outcome o = import(db_, "MSP", write("MSP.csv", kOfficeMsp), kOfficeForms);
  ASSERT_EQ(o.status, kDone) << o.err;
  EXPECT_NE(o.out.find("2 row(s) into MSP (2 added, 0 replaced)"), std::string::npos) << o.out;
  // The separator was not given: import finds it in the header line and says on standard error
  // which one it took.
  EXPECT_NE(o.err.find("MSP.csv: separator ';'\n"), std::string::npos) << o.err;
  // The point groups thousands and the comma marks decimals: 1.234,56 is 1234.56 and 1.200 is
  // 1200. The day comes first, so 1/2/2024 is the first of February. The string is split before
  // "a" because a hex escape takes every hex digit after it, and \xB1a would be read as one
  // number.
  EXPECT_EQ(open().rows("SELECT N_PRESTAMO, EMPLEADO, MONTO, F_INICIO, Plazo, TASA, F_ULT_DSCTO FROM MSP "
                        "ORDER BY N_PRESTAMO"),
            (std::vector<std::string>{"L1|Pe\xC3\xB1" "a|1234.56|2024-01-31|360|1.5|NULL",
                                      "L2|Mu\xC3\xB1oz|2000000.5|2024-02-01|1200|0.0|2024-02-15"}));
  EXPECT_EQ(settle("P1").status, kDone);

  // Each of its forms left out is refused, and nothing is written.
  sql("DELETE FROM TAB_N; DELETE FROM RRU; DELETE FROM RESULT; DELETE FROM RUN; DELETE FROM MSP; "
      "DELETE FROM CLOSED_CAPITAL;");
  // The loans just loaded have been deleted along with what settle wrote. With L1 and L2 still
  // there, every case below would be refused for their keys, whatever its forms.
  const std::string before = open().dump();
  // Returns the office options with `values` entries removed from position `option` on: 2 for an
  // option with its value, 1 for the bare --decimal-comma.
  const auto without = [&](std::size_t option, std::size_t values) {
    std::vector<std::string> forms = kOfficeForms;
    forms.erase(forms.begin() + static_cast<std::ptrdiff_t>(option),
                forms.begin() + static_cast<std::ptrdiff_t>(option + values));
    return forms;
  };
  struct Case {
    std::vector<std::string> forms;
    std::vector<std::string> messages;
  };
  // The byte offset counts from 0 at the start of the file: the header is 83 bytes, its line end
  // 2, and "L1;Pe" 5 more, so the first 0xF1 is at 90. Each message also names the option that
  // would help, apart from the date, where it shows the form that was expected.
  const std::vector<Case> cases{
      {without(0, 2),
       {"MSP.csv line 2, byte offset 90: byte 0xF1 is not UTF-8; nothing was imported",
        "give --encoding latin1 or --encoding windows-1252"}},
      {without(2, 1),
       {"MSP.csv: separator ';'; numbers are read with a decimal point (1234.56): give --decimal-comma",
        "MSP.csv line 2: MONTO = '1.234,56' is not a number", "MSP.csv line 2: TASA = '1,5' is not a number"}},
      {without(3, 2), {"MSP.csv line 2: F_INICIO = '31/01/2024' is not a date (YYYY-MM-DD)"}},
      {without(5, 2),
       {"MSP.csv line 1: column 'Notas' (header field 10): MSP has no such column",
        "(give --ignore-column 'Notas' to pass it over)"}},
  };
  for (const Case& c : cases) {
    const Outcome refused = import(db_, "MSP", write("MSP.csv", kOfficeMsp), c.forms);
    EXPECT_EQ(refused.status, kBadInput) << refused.err;
    for (const std::string& m : c.messages) EXPECT_NE(refused.err.find(m), std::string::npos) << m << "\n" << refused.err;
    EXPECT_EQ(open().dump(), before);
  }
}

// What the file's forms cannot read is named by file, line, column and
// value, and leaves the database as it was.
TEST_P(Import, ValuesNotInTheFilesFormsAreRefused) {
  // As in the test of plain files, with the options that tell the file's forms added to each case.
  struct Case {
    std::string table;
    std::vector<std::string> forms;
    std::string text;
    int status;
    std::vector<std::string> messages;
  };
  // The end shared by all messages about numbers under --decimal-comma, so that each case shows
  // only its column and value.
  const std::string reads_it = "is not a number as --decimal-comma reads it";
  // Under --decimal-comma a point may only part groups of three digits after a first group of one
  // to three that is not a lone 0. That refuses 1.5, 12.50, 0.500 and 1234.567, each a plain
  // number elsewhere. A value that reads well can still fail the column: 1,5 becomes 1.5, which is
  // no whole number for Plazo. Offsets count from 0: a header line of 20 bytes, "A,ok" with its
  // line end 5 and "B,Pe" 4 put 0xF1 at 29. Unknown names of forms are wrong usage.
  const std::vector<Case> cases{
      // A decimal point, or groups not of three, may be another number than a decimal comma makes of it.
      {"MSP", {"--decimal-comma"}, "N_PRESTAMO;MONTO;TASA\nA;1.5;1.2345\nB;0.500;12.50\nC;1234.567;1\n", kBadInput,
       {"f.csv line 2: MONTO = '1.5' " + reads_it, "f.csv line 2: TASA = '1.2345' " + reads_it,
        "f.csv line 3: MONTO = '0.500' " + reads_it, "f.csv line 3: TASA = '12.50' " + reads_it,
        "f.csv line 4: MONTO = '1234.567' " + reads_it}},
      {"MSP", {"--decimal-comma"}, "N_PRESTAMO;MONTO;Plazo\nA;much;1,5\n", kBadInput,
       {"f.csv line 2: MONTO = 'much' " + reads_it}},
      {"TNM", {"--decimal-comma"}, "ID;DIAS_PERIODO\nW;1.5\n", kBadInput, {"f.csv line 2: DIAS_PERIODO = '1.5' " + reads_it}},
      {"MSP", {"--decimal-comma"}, "N_PRESTAMO;Plazo\nA;1,5\n", kBadInput,
       {server() ? "f.csv line 2: Plazo = '1.5' is not a whole number" : "f.csv line 2: Plazo = 1.5 is not a whole number"}},
      {"MSP", {"--date-format", "DD/MM/YYYY"}, "N_PRESTAMO,F_INICIO,F_ULT_DSCTO\nA,31/02/2024,2024-01-31\n", kBadInput,
       {"f.csv line 2: F_INICIO = '31/02/2024' is not a date (DD/MM/YYYY)",
        "f.csv line 2: F_ULT_DSCTO = '2024-01-31' is not a date (DD/MM/YYYY)"}},
      {"CPR", {"--date-format", "MM/DD/YYYY"}, "ID,TNM_ID,F_Fin\nP9,M,31/01/2024\n", kBadInput,
       {"f.csv line 2: F_Fin = '31/01/2024' is not a date (MM/DD/YYYY)"}},
      {"MNDC", {"--date-format", "DD.MM.YYYY"}, "ORIGEN,FECHA,VALOR\nUSD,1.1.24,2\n", kBadInput,
       {"f.csv line 2: FECHA = '1.1.24' is not a date (DD.MM.YYYY)"}},
      {"MSP", {}, "N_PRESTAMO,EMPLEADO\nA,ok\nB,Pe\xF1" "a\n", kBadInput,
       {"f.csv line 3, byte offset 29: byte 0xF1 is not UTF-8", "--encoding latin1"}},
      {"MSP", {"--encoding", "windows-1252"}, "N_PRESTAMO,EMPLEADO\nA,\x81\n", kBadInput,
       {"f.csv line 2, byte offset 22: byte 0x81 is no character in windows-1252"}},
      // Column names hold no separator: neither splits this header into them.
      {"MSP", {}, "N_PRESTAMO;MONTO,TASA\nA;1,2\n", kBadInput,
       {"f.csv: separator ',' (the header line holds ',' and ';'; the header does not tell which",
        "column 'N_PRESTAMO;MONTO' (header field 1): MSP has no such column"}},
      // An ignored column still counts in each row's fields.
      {"MSP", {"--ignore-column", "Notes"}, "N_PRESTAMO,Notes,MONTO\nA,x,1\nB,2\n", kBadInput,
       {"f.csv line 3: has 2 fields; the header has 3"}},
      {"MSP", {"--ignore-column", "Notes"}, "N_PRESTAMO,Notes,Other\nA,x,y\n", kBadInput,
       {"column 'Other' (header field 3): MSP has no such column"}},
      // One name to each --ignore-column: the file is not taken for another.
      {"MSP", {"--ignore-column", "Notes", "Other"}, "N_PRESTAMO\nA\n", kUsage, {"was not expected"}},
      {"MSP", {"--date-format", "YY/MM/DD"}, "N_PRESTAMO\nA\n", kUsage, {"--date-format"}},
      {"MSP", {"--encoding", "ebcdic"}, "N_PRESTAMO\nA\n", kUsage, {"ebcdic is none of utf-8, latin1, windows-1252"}},
  };
  const std::string before = open().dump();
  for (const Case& c : cases) {
    const Outcome o = import(db_, c.table, write("f.csv", c.text), c.forms);
    EXPECT_EQ(o.status, c.status) << c.text << "\n" << o.err;
    for (const std::string& m : c.messages) EXPECT_NE(o.err.find(m), std::string::npos) << m << "\n" << o.err;
    EXPECT_EQ(open().dump(), before) << c.text;
  }
  // An ignored column the file does not have is noted, not refused.
  const Outcome noted = import(db_, "TNM", write("t.csv", "ID\tDIAS_PERIODO\tNotas\nW\t15\tx\n"),
                               {"--ignore-column", "Notas", "--ignore-column", "Saldo"});
  // The header's tabs give the separator. Notas is passed over because it was named, so only ID
  // and DIAS_PERIODO reach the table, and the misnamed Saldo does not stop the import.
  ASSERT_EQ(noted.status, kDone) << noted.err;
  EXPECT_NE(noted.err.find("t.csv: separator tab\n"), std::string::npos) << noted.err;
  EXPECT_NE(noted.err.find("t.csv: note: --ignore-column 'Saldo': the header has no such column"), std::string::npos)
      << noted.err;
  EXPECT_EQ(open().rows("SELECT ID, DIAS_PERIODO FROM TNM WHERE ID = 'W'"), std::vector<std::string>{"W|15.0"});
}

// Exported in an office's forms and imported in the same forms, every input
// table comes back as the very same rows.
TEST_P(Import, ExportedInOfficeFormsReadBackUnchanged) {
  const std::string db = fresh_db("examples.db");
  import_examples(db);
  // The key holds a semicolon, and the employee a semicolon, a quote, a tab and a comma, so every
  // separator tried below occurs inside a value and forces quoting. The accented letters are
  // written as UTF-8 here and have to survive the one-byte encodings.
  Db(db).exec(
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('=SUM(1;2)', 'Pe\xC3\xB1" "a; \"x\"\t1,5', 'FIJA', 1234567.89, "
      "'2024-01-01', 360, 30, 0.125, 0, '2024-12-31', 1e-07, 'MENSUAL');"
      "INSERT INTO SETTING VALUES ('Nota', ' dos\nl\xC3\xADneas ', ''), ('Otra', '-1,5', NULL);");
  ASSERT_EQ(run({"settle", "--db", db, "--period", "Q2401B", "--no-progress", "--employee", "E001"}).status, kDone);
  struct Forms {
    std::vector<std::string> options;
    std::string separator;  // as import says it
    std::string in_msp;     // what the exported MSP holds, in its bytes
  };
  // The expected pieces show how the forms meet. With the default comma as separator, a number
  // with a decimal comma must be quoted, "1234567,89", while 1e-07 has none and stays bare. Export
  // writes no thousands groups, and an absent date is an empty field in any date form.
  const std::vector<Forms> office{
      {{"--separator", ";", "--decimal-comma", "--date-format", "DD/MM/YYYY", "--encoding", "windows-1252"},
       "';'",
       "P-101;E001;FIJA;1200;01/01/2024;360;15;1,5;0;;100;QUINCENAL\n"},
      {{"--separator", "tab", "--date-format", "DD.MM.YYYY", "--encoding", "latin1"},
       "tab",
       "Pe\xF1" "a; \"\"x\"\"\t1,5\""},
      {{"--decimal-comma", "--date-format", "MM/DD/YYYY"}, "','", ",\"1234567,89\",01/01/2024,360,30,\"0,125\",0,12/31/2024,1e-07,"},
  };
  for (std::size_t f = 0; f < office.size(); ++f) {
    const Forms& forms = office[f];
    // A new database for each set of forms, so no rows of the set before can hide a missing one or
    // clash by key.
    const std::string copy = fresh_db("copy" + std::to_string(f) + ".db");
    for (const char* table : kOrder) {
      const std::string file = (dir_ / (std::string(table) + ".out.csv")).string();
      std::vector<std::string> args{"export", "--db", db, "--table", table, "--output", file};
      args.insert(args.end(), forms.options.begin(), forms.options.end());
      const Outcome out = run(args);
      ASSERT_EQ(out.status, kDone) << out.err;
      const std::string text = slurp(file);
      // The round trip alone would also pass if export and import both ignored the options;
      // finding this text proves that the file really is in its forms.
      if (std::string(table) == "MSP") {
        EXPECT_NE(text.find(forms.in_msp), std::string::npos) << text;
      }
      // Import gets the same options except --separator and its value, which are skipped together.
      // It has to find the separator by itself, and the message checked below tells that it found
      // the right one.
      std::vector<std::string> in_forms;
      for (std::size_t i = 0; i < forms.options.size(); ++i) {
        if (forms.options[i] == "--separator") {
          ++i;
        } else {
          in_forms.push_back(forms.options[i]);
        }
      }
      const Outcome in = import(copy, table, file, in_forms);
      ASSERT_EQ(in.status, kDone) << table << "\n" << in.err << text;
      EXPECT_NE(in.err.find("separator " + forms.separator), std::string::npos) << in.err;
      const std::string rows =
          server() ? "SELECT * FROM " + std::string(table) + " T ORDER BY T::text"
                   : "SELECT * FROM " + std::string(table) + " ORDER BY rowid";
      EXPECT_EQ(Db(copy).rows(rows), Db(db).rows(rows)) << table << " " << forms.options.front();
    }
  }
  // The ledger's tables, in the same forms.
  const Outcome tab = run({"export", "--db", db, "--table", "RESULT", "--run", "1", "--separator", ";",
                           "--decimal-comma", "--date-format", "DD/MM/YYYY"});
  ASSERT_EQ(tab.status, kDone) << tab.err;
  // The text up to the first semicolon is exactly the first column's name, so the header is parted
  // by semicolons.
  EXPECT_EQ(tab.out.substr(0, tab.out.find(';')), "RUN_ID");
  // Not one point may be left: numbers carry a comma and dates carry slashes.
  EXPECT_EQ(tab.out.find('.'), std::string::npos) << tab.out;
}

TEST_P(Import, ExportRefusesWhatItsFormsCannotWrite) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('A1', 'E1', 'FIX', 10, '2024-01-01', 360, 30, 0, 0, NULL, 0, 'M'), "
      "('B1', 'E\xE2\x82\xAC', 'FIX', 10, '2024-13-01', 360, 30, 0, 0, NULL, 0, 'M');");
  struct Case {
    std::vector<std::string> forms;
    int status;
    std::string message;
  };
  std::vector<Case> cases{
      {{"--encoding", "latin1"}, kBadInput, "MSP line 3: '\xE2\x82\xAC' (0xE2 0x82 0xAC) cannot be written in latin1"},
      {{"--date-format", "DD/MM/YYYY"}, kBadInput,
       "MSP line 3: F_INICIO = '2024-13-01' is not a date (YYYY-MM-DD), which --date-format cannot write"},
      {{"--separator", "|"}, kUsage, "is none of ',', ';', tab"},
  };
  if (!server()) {  // the server's number columns hold no text
    sql("UPDATE MSP SET MONTO = 'diez' WHERE N_PRESTAMO = 'A1'");
    cases.push_back({{"--decimal-comma"}, kBadInput, "MSP line 2: MONTO = 'diez' is a text"});
  }
  for (const Case& c : cases) {
    const std::string file = (dir_ / "out.csv").string();
    std::vector<std::string> args{"export", "--db", db_, "--table", "MSP", "--output", file};
    args.insert(args.end(), c.forms.begin(), c.forms.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.message << "\n" << o.err;
    // A refused export must not leave an empty or half-written file behind.
    EXPECT_FALSE(std::filesystem::exists(file)) << c.message;
  }
  // What latin1 lacks, windows-1252 writes.
  const Outcome euro = run({"export", "--db", db_, "--table", "MSP", "--encoding", "windows-1252"});
  // The wrong date of B1, and on SQLite the text in MONTO, are still there and do no harm: without
  // options for dates or decimals, values are written as stored. The euro sign is the single byte
  // 0x80 in windows-1252.
  ASSERT_EQ(euro.status, kDone) << euro.err;
  EXPECT_NE(euro.out.find("B1,E\x80,"), std::string::npos) << euro.out;
}

// An export is written in pieces as its rows are read: what a later piece
// cannot write is named by its line in the whole file, and nothing of the
// pieces before it is written.
TEST_P(Import, ExportRefusesARowFarDownAndWritesNothing) {
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA, TNM_ID) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
      "SELECT 'L' || i, 'E', 'FIX', 10, '2024-01-01', 360, 30, 0, 0, NULL, 0, 'M' FROM n;");
  sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA, TNM_ID) "
      "VALUES ('Z1', 'E\xE2\x82\xAC', 'FIX', 10, '2024-01-01', 360, 30, 0, 0, NULL, 0, 'M');");
  const Outcome whole = run({"export", "--db", db_, "--table", "MSP"});
  ASSERT_EQ(whole.status, kDone) << whole.err;
  // Guards the test itself: a table that fits in one piece would prove nothing about earlier
  // pieces. A row takes about 42 bytes, so 6001 rows come to some 250000, well over the 131072
  // asked for.
  ASSERT_GT(whole.out.size(), 128u * 1024u) << "the table fits in one piece";
  const Outcome screen = run({"export", "--db", db_, "--table", "MSP", "--encoding", "latin1"});
  EXPECT_EQ(screen.status, kBadInput) << screen.err;
  EXPECT_NE(screen.err.find("MSP line 6002: '\xE2\x82\xAC' (0xE2 0x82 0xAC) cannot be written in latin1"),
            std::string::npos)
      << screen.err;
  // Standard output stays empty as well, though thousands of good rows come before the bad one;
  // pieces must be held back until the last has been converted.
  EXPECT_EQ(screen.out, "");
  const std::string file = (dir_ / "out.csv").string();
  const Outcome to_file = run({"export", "--db", db_, "--table", "MSP", "--encoding", "latin1", "--output", file});
  EXPECT_EQ(to_file.status, kBadInput) << to_file.err;
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A file is read a block at a time, twice: the rows are all checked before
// any is written. A problem far down, past the first block, in a file or on
// standard input, writes nothing; the same file put right loads every row.
TEST_P(Import, AProblemFarDownWritesNothing) {
  // A row takes about 144 bytes, 100 of them padding, so 9000 rows come to about 1.3 million, more
  // than the 1048576 of the check below. With fewer rows or a shorter pad the text could fit in
  // one block.
  constexpr int kRows = 9000;
  const std::string pad(100, 'p');
  // Builds the file's text. The last row gets `last_amount`, and the row before it takes the loan
  // number `duplicate_of`; with 0 there, every row keeps its own number and the file has no
  // repeated key.
  const auto file = [&](int duplicate_of, const std::string& last_amount) {
    std::string text = "N_PRESTAMO,EMPLEADO,CMP_ID,MONTO,F_INICIO,Plazo,Amortizacion,NOTE\n";
    for (int i = 1; i <= kRows; ++i) {
      const int number = i == kRows - 1 && duplicate_of > 0 ? duplicate_of : i;
      // A note over two lines, so that blocks end inside quotes too.
      text += fmt::format("L{},E1,FIX,{},2024-01-01,360,30,\"{}\n{}\"\n", number, i == kRows ? last_amount : "1000",
                          pad, i);
    }
    return text;
  };
  const std::string bad = file(3, "much");
  ASSERT_GT(bad.size(), std::size_t{1} << 20) << "the file fits in one block";
  const std::string before = open().dump();
  const std::string line_of_last = fmt::format("line {}", 2 * kRows);
  const std::string line_of_duplicate = fmt::format("line {}", 2 * kRows - 2);
  // A pipe cannot be wound back for a second reading as a file can, so standard input is tried
  // with the same text and must give the same lines and the same count.
  for (const bool standard_input : {false, true}) {
    const Outcome o = standard_input ? run({"import", "--db", db_, "--table", "MSP", "--ignore-column", "NOTE", "-"}, bad)
                                     : import(db_, "MSP", write("far.csv", bad), {"--ignore-column", "NOTE"});
    EXPECT_EQ(o.status, kBadInput) << o.err;
    EXPECT_NE(o.err.find(line_of_last + ": MONTO = 'much' is not a number"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(line_of_duplicate + ": MSP has the key 'L3' of line 6 too"), std::string::npos) << o.err;
    // Exactly two: the thousands of good rows, with line breaks inside quotes and blocks ending
    // anywhere, must not be taken for faulty ones.
    EXPECT_NE(o.err.find("(2 problems)"), std::string::npos) << o.err;
    EXPECT_EQ(open().dump(), before);
  }
  const Outcome good = import(db_, "MSP", write("right.csv", file(0, "1000")), {"--ignore-column", "NOTE"});
  ASSERT_EQ(good.status, kDone) << good.err;
  EXPECT_NE(good.out.find(fmt::format("{} row(s) into MSP ({} added, 0 replaced)", kRows, kRows)), std::string::npos)
      << good.out;
  // The number of rows together with the lowest and highest amount shows that each row arrived
  // with 1000, the last one included.
  EXPECT_EQ(open().rows("SELECT count(*), min(MONTO), max(MONTO) FROM MSP WHERE N_PRESTAMO LIKE 'L%'"),
            (std::vector<std::string>{fmt::format("{}|1000.0|1000.0", kRows)}));
}

// Tests written with TEST_P run only once they are given their parameters. Here each runs on both
// stores, which is why the tests above ask server() wherever row order, messages or column types
// differ.
PGDTA_ON_BOTH_STORES(Import);

}  // namespace
