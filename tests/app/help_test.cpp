// The program's own help, and what it tells the shell's completion: every
// command says in one line what it does, explains its options in the words
// of the people who run the payroll, and points to where the exit statuses
// are told; the completion offers exactly the commands and options the help
// shows.
#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace {

using namespace pgdta_test;

using Help = App;

const std::vector<std::string> kCommands{
    "init",    "import", "export",  "settle", "close",  "reopen",    "loans", "statement", "balances", "postings",
    "periods", "schedule", "check", "trace",  "demo",   "copy",      "discard", "skip",    "hold",     "write-off",
    "rate",    "pay",     "lend",    "events",  "remove-event", "serve",    "user"};

const std::string kPointer = "Exit statuses: see pgdta(1), EXIT STATUS, or docs/reference.md.";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The summaries of the commands listed under "Commands:", by name.
std::vector<std::pair<std::string, std::string>> listed_commands(const std::string& help) {
  std::vector<std::pair<std::string, std::string>> listed;
  bool in_list = false;
  const std::regex entry("^  (\\S+) +(\\S.*)$");
  for (const std::string& line : lines_of(help)) {
    if (line == "Commands:") {
      in_list = true;
      continue;
    }
    std::smatch m;
    if (!in_list) continue;
    if (!std::regex_match(line, m, entry)) break;
    listed.emplace_back(m[1], m[2]);
  }
  return listed;
}

// The long options a command's help shows.
std::set<std::string> options_in_help(const std::string& help) {
  std::set<std::string> options;
  const std::regex option("^  (?:-\\w,)?(--[\\w-]+)");
  for (const std::string& line : lines_of(help)) {
    std::smatch m;
    if (std::regex_search(line, m, option)) options.insert(m[1]);
  }
  return options;
}

// What a line of help explains: not the usage line, nor an option with its
// type name, only what the help says of it.
std::string explanation(const std::string& line) {
  if (line.rfind("Usage:", 0) == 0) return "";
  if (line.rfind("  ", 0) != 0) return line;
  const auto start = line.find_first_not_of(' ');
  if (start == std::string::npos || start >= 20) return line;
  const auto gap = line.find("  ", start);
  return gap == std::string::npos ? "" : line.substr(gap);
}

// The text outside parentheses and outside an option's list of choices.
std::string outside_parentheses(const std::string& text) {
  std::string kept;
  int depth = 0;
  for (const char c : text) {
    if (c == '(' || c == '{') ++depth;
    if (depth == 0) kept += c;
    if ((c == ')' || c == '}') && depth > 0) --depth;
  }
  return kept;
}

TEST_P(Help, EveryCommandSaysWhatItDoesInOneLineAndPointsToTheExitStatuses) {
  const Outcome main_help = run({"--help"});
  ASSERT_EQ(main_help.status, kDone) << main_help.err;
  const auto listed = listed_commands(main_help.out);
  std::vector<std::string> names;
  for (const auto& [name, summary] : listed) names.push_back(name);
  EXPECT_EQ(names, kCommands) << main_help.out;

  // A table name, a table's column (CPR.ID, GLO:STRING) or a column name such
  // as F_ULT_DSCTO explains nothing to a payroll clerk: one only follows the
  // words, in parentheses.
  const std::regex internal_name(
      "\\b(CMP|TNM|CPR|MSP|MNDC|SETTING|RUN|TAB_N|RESULT|RRU|EVT|DEDUCTIBLE|SHORTFALL|GLO)\\b|(^|[^$\\w])[A-Z]+_[A-Z_a-z]+\\b");
  for (const auto& [command, summary] : listed) {
    SCOPED_TRACE(command);
    const Outcome o = run({command, "--help"});
    ASSERT_EQ(o.status, kDone) << o.err;
    EXPECT_EQ(o.err, "");
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_GE(lines.size(), 3u) << o.out;
    EXPECT_EQ(lines[0], summary) << "the first line is the summary the command list shows";
    EXPECT_EQ(lines[1].rfind("Usage:", 0), 0u) << "the summary is one line\n" << o.out;
    EXPECT_EQ(lines.back(), kPointer) << o.out;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kPointer), 1) << o.out;
    for (const char* block : {"Exit status:", "130, 143", "0 done", "2 bad usage", "SIGTERM"}) {
      EXPECT_EQ(o.out.find(block), std::string::npos) << block << "\n" << o.out;
    }
    for (const std::string& line : lines) {
      EXPECT_FALSE(std::regex_search(outside_parentheses(explanation(line)), internal_name)) << line;
    }
  }

  EXPECT_EQ(lines_of(main_help.out).back(), kPointer) << main_help.out;
  EXPECT_NE(main_help.out.find("pgdta COMMAND --help"), std::string::npos) << main_help.out;
  const Outcome v = run({"--version"});
  EXPECT_EQ(v.status, kDone);
  EXPECT_EQ(v.out.rfind("pgdta ", 0), 0u) << v.out;
}

// Alone, the program is used wrongly: it shows the same list on standard
// error, and nothing on standard output.
TEST_P(Help, AloneTheProgramShowsItsHelpOnStandardError) {
  const Outcome alone = run({});
  EXPECT_EQ(alone.status, kUsage);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(listed_commands(alone.err), listed_commands(run({"--help"}).out)) << alone.err;
}

struct Completion {
  std::vector<std::string> words;  // after "pgdta", the last the one completed
  std::string kind;
  std::set<std::string> offered;
};

TEST_P(Help, CompletionOffersWhatMayComeNext) {
  const std::set<std::string> all(kCommands.begin(), kCommands.end());
  const std::vector<Completion> cases{
      {{"se"}, "words", {"settle", "serve"}},
      {{"s"}, "words", {"settle", "statement", "schedule", "skip", "serve"}},
      {{""}, "words", all},
      {{"__"}, "words", {}},
      {{"-"}, "words", {"--help", "--version"}},
      {{"settle", "--d"}, "words", {"--db", "--date", "--dry-run"}},
      {{"close", "--db", "pay.db", "--"}, "words", {"--help", "--period", "--busy-timeout", "--no-integrity-check"}},
      {{"settle", "--loan", "L1", "--l"}, "words", {"--loan", "--limit"}},
      {{"trace", ""}, "words", {"--help", "--db", "--run", "--loan"}},
      {{"settle", "--format", "j"}, "words", {"json"}},
      {{"loans", "--db", "pay.db", "--format", ""}, "words", {"table", "csv", "json"}},
      {{"import", "--table", "M"}, "words", {"MSP", "MNDC"}},
      {{"export", "--table", "R"}, "words", {"RUN", "RESULT", "RRU"}},
      {{"settle", "--period", ""}, "words", {}},
      {{"settle", "--busy-timeout", ""}, "words", {}},
      {{"nosuch", "-"}, "words", {}},
      {{"settle", "--db", ""}, "files", {}},
      {{"copy", "--from", "a.db", "--to", "b"}, "files", {}},
      {{"import", "--db", "pay.db", "--table", "MSP", ""}, "files", {}},
      {{"export", "--output", "o"}, "files", {}},
      {{"schedule", "--chart", ""}, "files", {}},
      {{"settle", "--module", ""}, "files", {}},
  };
  for (const Completion& c : cases) {
    std::vector<std::string> args{"__complete", "--"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    std::string shown;
    for (const std::string& w : c.words) shown += "[" + w + "]";
    SCOPED_TRACE(shown);
    const Outcome o = run(args);
    ASSERT_EQ(o.status, kDone) << o.err;
    std::vector<std::string> lines = lines_of(o.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.kind);
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()), c.offered) << o.out;
  }
}

// What completes a command's options is what its help shows: an option added
// is completed with it, or this fails.
TEST_P(Help, CompletionOffersEveryOptionTheHelpShows) {
  for (const std::string& command : kCommands) {
    SCOPED_TRACE(command);
    std::set<std::string> shown = options_in_help(run({command, "--help"}).out);
    ASSERT_TRUE(shown.count("--db") == 1 || command == "copy") << "the help was not read";
    const Outcome o = run({"__complete", "--", command, "--"});
    ASSERT_EQ(o.status, kDone) << o.err;
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "words");
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()), shown);
  }
}

PGDTA_ON_SQLITE(Help);

}  // namespace
