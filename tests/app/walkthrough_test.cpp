// The documents' worked examples through examples/: their very lines, run
// one after the other, and the table each shows at the end. The guide's
// walk-through, and the README's month-end.
#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;

// The lines of the document between `<!-- NAME -->` and `<!-- /NAME -->`,
// the fence lines left out.
std::vector<std::string> doc_block(const std::string& document, const std::string& name) {
  const std::string text = slurp(fs::path(PGDTA_SOURCE_DIR) / document);
  const std::string open = "<!-- " + name + " -->\n";
  const std::size_t start = text.find(open);
  const std::size_t end = text.find("<!-- /" + name + " -->");
  EXPECT_NE(start, std::string::npos) << document << ": " << name;
  EXPECT_NE(end, std::string::npos) << document << ": " << name;
  std::vector<std::string> lines;
  if (start == std::string::npos || end == std::string::npos) return lines;
  std::istringstream in(text.substr(start + open.size(), end - start - open.size()));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) != 0) lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Every `pgdta ...` line of a block, run in order from the test folder, with
// examples/ beside it; each must succeed. What the last `loans` printed, and
// how many commands ran.
struct Walked {
  Outcome last_loans;
  std::size_t commands = 0;
};

class DocExample : public App {
 protected:
  Walked walk(const std::vector<std::string>& lines) {
    fs::create_directory_symlink(fs::path(PGDTA_SOURCE_DIR) / "examples", dir_ / "examples");
    Walked walked;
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
      EXPECT_EQ(o.status, kDone) << line << "\n" << o.err;
      if (o.status != kDone) return walked;
      if (args.front() == "loans") walked.last_loans = o;
      ++walked.commands;
    }
    return walked;
  }
};

TEST_P(DocExample, GuideWalkThroughTheExamples) {
  const Walked walked = walk(doc_block("docs/guide.md", "walkthrough"));
  EXPECT_GT(walked.commands, 20u);
  EXPECT_EQ(walked.last_loans.out, joined(doc_block("docs/guide.md", "walkthrough-loans")));
  EXPECT_TRUE(fs::exists(dir_ / "P-301.svg"));
  EXPECT_NE(slurp(dir_ / "msp-now.csv").find("\nP-302,E003,FIJA,800,2023-07-01,360,30,1.5,180,2024-02-29,"),
            std::string::npos);
}

// The README's month-end: a period settled in two batches and closed gives
// the table it shows.
TEST_P(DocExample, ReadmeMonthEnd) {
  const Walked walked = walk(doc_block("README.md", "month-end"));
  EXPECT_GT(walked.commands, 10u);
  EXPECT_EQ(walked.last_loans.out, joined(doc_block("README.md", "month-end-loans")));
}

PGDTA_ON_BOTH_STORES(DocExample);

}  // namespace
