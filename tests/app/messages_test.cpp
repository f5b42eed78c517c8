// What the program says when it is asked wrongly, or finds the database not
// as it needs it: the message names what is wrong, never something else.
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;

using Messages = App;

// Each a command line of bad usage, and what its message must say.
TEST_P(Messages, BadUsageSaysWhatIsWrong) {
  const std::string csv = write("rates.csv", "FECHA,VALOR,ORIGEN\n");
  const std::string target = another_db("target");
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::string not_a_run = "99999999999999999999 is not a run id: a run id is a whole number from 1 to";
  const std::string wait_range = "--busy-timeout: Value -1 not in range 0 to 2147483647";
  const std::vector<Case> cases{
      {{"trace", "--db", db_, "--run", "99999999999999999999"}, not_a_run},
      {{"export", "--db", db_, "--table", "RUN", "--run", "99999999999999999999"}, not_a_run},
      {{"trace", "--db", db_, "--run", "0"}, "0 is not a run id"},
      {{"settle", "--db", db_, "--period", "P1", "--busy-timeout", "-1"}, wait_range},
      {{"close", "--db", db_, "--period", "P1", "--busy-timeout", "-1"}, wait_range},
      {{"reopen", "--db", db_, "--period", "P1", "--busy-timeout", "-1"}, wait_range},
      {{"discard", "--db", db_, "--period", "P1", "--busy-timeout", "-1"}, wait_range},
      {{"skip", "--db", db_, "--period", "P1", "--busy-timeout", "-1"}, wait_range},
      {{"check", "--db", db_, "--busy-timeout", "-1"}, wait_range},
      {{"import", "--db", db_, "--table", "MNDC", csv, "--busy-timeout", "-1"}, wait_range},
      {{"copy", "--from", db_, "--to", target, "--busy-timeout", "-1"}, wait_range},
      {{"check", "--db", db_, "--busy-timeout", "99999999999"}, "not in range 0 to 2147483647"},
  };
  const std::string before = open().dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, kUsage) << o.err;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("there is no run"), std::string::npos) << o.err;
  }
  EXPECT_EQ(open().dump(), before);

  // A run id in range that names no run is still bad input.
  const Outcome unknown = run({"trace", "--db", db_, "--run", "9223372036854775807"});
  EXPECT_EQ(unknown.status, kBadInput) << unknown.err;
  EXPECT_NE(unknown.err.find("there is no run 9223372036854775807"), std::string::npos) << unknown.err;
}

// Alone, the program lists what it can be asked to do.
TEST_P(Messages, NoCommandListsTheCommands) {
  const Outcome o = run({});
  EXPECT_EQ(o.status, kUsage) << o.err;
  for (const char* command : {"init", "import", "settle", "close", "reopen", "discard", "skip", "check", "copy"}) {
    EXPECT_NE(o.err.find(std::string("\n  ") + command + " "), std::string::npos) << command << "\n" << o.err;
  }
  EXPECT_NE(o.err.find("a command is required"), std::string::npos) << o.err;
}

// A view in the place of MSP is not a missing table, nor a table without
// its key: the message says it is a view.
TEST_P(Messages, AViewInPlaceOfATableIsNamedSo) {
  sql("ALTER TABLE MSP RENAME TO MSP_ROWS; CREATE VIEW MSP AS SELECT * FROM MSP_ROWS;");
  const std::string before = open().dump();
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"settle", "--db", db_, "--period", "P1"}, {"check", "--db", db_},
        {"loans", "--db", db_}}) {
    SCOPED_TRACE(command[0]);
    const Outcome o = run(command);
    EXPECT_EQ(o.status, kBadInput) << o.out << o.err;
    const std::string said = o.out + o.err;
    EXPECT_NE(said.find("MSP is a view; pgdta needs the table"), std::string::npos) << said;
    EXPECT_EQ(said.find("there is no table MSP"), std::string::npos) << said;
    EXPECT_EQ(said.find("primary key"), std::string::npos) << said;
  }
  EXPECT_EQ(open().dump(), before);
}

// Data reaches the terminal escaped whatever message carries it, and a
// message keeps its own line breaks.
TEST_P(Messages, DataIsEscapedWhereMessagesAreShownAndLinesStayLines) {
  // A header naming an unknown column that steers a terminal: import's own
  // message, which no one escaped on the way.
  const std::string csv = write("cmp.csv", "ID,\x1b]0;owned\x07\nX,1\n");
  const Outcome import = run({"import", "--db", db_, "--table", "CMP", csv});
  EXPECT_EQ(import.status, kBadInput) << import.err;
  EXPECT_EQ(import.err.find('\x1b'), std::string::npos) << import.err;
  EXPECT_NE(import.err.find("\\x1b]0;owned\\x07"), std::string::npos) << import.err;

  // The list of what the layout lacks comes line by line, not as \x0a.
  sql("DROP INDEX TAB_N_RUN_LOAN; DROP INDEX TAB_N_ARREARS; ALTER TABLE RESULT DROP COLUMN BALANCE; "
      "ALTER TABLE TAB_N DROP COLUMN ROLE;");
  const Outcome settle = run({"settle", "--db", db_, "--period", "P1", "--no-progress"});
  EXPECT_EQ(settle.status, kBadInput) << settle.err;
  EXPECT_EQ(settle.err.find("\\x0a"), std::string::npos) << settle.err;
  EXPECT_NE(settle.err.find("\n  "), std::string::npos) << settle.err;
}

PGDTA_ON_BOTH_STORES(Messages);

}  // namespace
