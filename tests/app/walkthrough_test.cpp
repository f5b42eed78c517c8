// The README's walk-through through the examples: its very lines, run one
// after the other, and the table it shows at the end.
#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;

// The lines of README.md between `<!-- NAME -->` and `<!-- /NAME -->`, the
// fence lines left out.
std::vector<std::string> readme_block(const std::string& name) {
  const std::string text = slurp(fs::path(PGDTA_SOURCE_DIR) / "README.md");
  const std::string open = "<!-- " + name + " -->\n";
  const std::size_t start = text.find(open);
  const std::size_t end = text.find("<!-- /" + name + " -->");
  EXPECT_NE(start, std::string::npos) << name;
  EXPECT_NE(end, std::string::npos) << name;
  std::vector<std::string> lines;
  if (start == std::string::npos || end == std::string::npos) return lines;
  std::istringstream in(text.substr(start + open.size(), end - start - open.size()));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) != 0) lines.push_back(line);
  }
  return lines;
}

TEST_P(App, ReadmeWalkThroughTheExamples) {
  fs::create_directory_symlink(fs::path(PGDTA_SOURCE_DIR) / "examples", dir_ / "examples");
  const std::vector<std::string> lines = readme_block("walkthrough");
  std::size_t commands = 0;
  Outcome last_loans;
  for (const std::string& line : lines) {
    if (line.rfind("pgdta ", 0) != 0) continue;
    std::istringstream words(line.substr(6));
    std::vector<std::string> args;
    for (std::string w; words >> w;) {
      // Files are the test folder's, as the lines run from the top of the tree.
      const bool file = w.find(".db") != std::string::npos || w.find(".csv") != std::string::npos ||
                        w.find(".svg") != std::string::npos;
      args.push_back(file ? (dir_ / w).string() : w);
    }
    const Outcome o = run(args);
    ASSERT_EQ(o.status, kDone) << line << "\n" << o.err;
    if (args.front() == "loans") last_loans = o;
    ++commands;
  }
  EXPECT_GT(commands, 20u);
  std::string shown;
  for (const std::string& line : readme_block("walkthrough-loans")) shown += line + "\n";
  EXPECT_EQ(last_loans.out, shown);
  EXPECT_TRUE(fs::exists(dir_ / "P-301.svg"));
  EXPECT_NE(slurp(dir_ / "msp-now.csv").find("\nP-302,E003,FIJA,800,2023-07-01,360,30,1.5,180,2024-02-29,"),
            std::string::npos);
}


}  // namespace
