// The loan selection on both stores: each form keeps the loans it names, and
// on a payroll of many loans it is answered by the indexes of MSP, not by a
// pass over every loan.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/loan_selection.hpp"
#include "store/database.hpp"

namespace {

namespace fs = std::filesystem;

// Keys are padded to six digits, so key order is number order: L000000 to L099999 and, at two
// loans an employee, E000000 to E049999. The cases below name loans at both ends, so changing this
// count means changing them too.
constexpr int kLoans = 100000;

// The parameter picks the store: false is SQLite, true a PostgreSQL server. SetUp builds and fills
// a store for each test, so a row deleted in one test is still there for the next.
class LoanSelection : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    store::OpenOptions o;
    o.mode = store::Database::Mode::create;
    if (server()) {
      const char* uri = std::getenv("PGDTA_TEST_PG");
      // The skip returns from SetUp with db_ still null, which TearDown has to allow for.
      if (uri == nullptr || *uri == '\0') GTEST_SKIP() << "PostgreSQL not tested: PGDTA_TEST_PG is not set";
      // The process id keeps apart runs that share a server or a temporary directory at the same
      // time.
      schema_ = "pgdta_selection_" + std::to_string(getpid());
      o.schema = schema_;
      db_ = store::open(uri, o);
    } else {
      where_ = (fs::temp_directory_path() / ("pgdta-selection-" + std::to_string(getpid()) + ".db")).string();
      // A run that ended before TearDown may have left a file under the same process id.
      fs::remove(where_);
      db_ = store::open(where_, o);
    }
    db_->create_layout();
    // Loans L000000 on, two an employee; a few whose keys end in blanks,
    // which compare equal to the same keys without them.
    const std::string many =
        server() ? fmt::format("SELECT 'L' || lpad(i::text, 6, '0'), 'E' || lpad((i / 2)::text, 6, '0') "
                               "FROM generate_series(0, {}) AS i",
                               kLoans - 1)
                 : fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                               "SELECT printf('L%06d', i), printf('E%06d', i / 2) FROM n",
                               kLoans - 1);
    db_->exec("INSERT INTO MSP (N_PRESTAMO, EMPLEADO) " + many);
    db_->exec("INSERT INTO MSP (N_PRESTAMO, EMPLEADO) VALUES ('B1  ', 'EB '), ('B2', 'EB')");
    // The keys are copied as stored, 'B1  ' with its blanks, so a selection must keep the same
    // loans from RESULT as from MSP.
    db_->exec("INSERT INTO RESULT (RUN_ID, N_PRESTAMO) SELECT 1, N_PRESTAMO FROM MSP");
    // Gives the planner statistics on the filled tables; the plans checked below depend on them.
    db_->exec("ANALYZE");
  }
  void TearDown() override {
    // Null when SetUp skipped or could not open the store.
    if (!db_) return;
    if (server()) {
      db_->exec("DROP SCHEMA " + schema_ + " CASCADE");
    } else {
      // The database is closed before its file is removed.
      db_.reset();
      fs::remove(where_);
    }
  }
  [[nodiscard]] bool server() const { return GetParam(); }

  // The loans `condition` keeps, in key order; the count when there are many.
  std::vector<std::string> kept(const std::string& from, const std::string& key, const std::string& condition,
                                const app::Selection& selection) {
    // The key is trimmed only in the output, so 'B1  ' comes back as "B1"; the condition still
    // meets it as stored.
    store::Stmt s = db_->prepare(fmt::format("SELECT rtrim({1}) FROM {0} WHERE {2} ORDER BY {1}", from, key, condition));
    // The condition must come from this same selection, whose values are bound here.
    app::bind_selection(s, selection);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    // Above ten loans the result is a single entry such as "100002 loans", which keeps the
    // expected value and a failure message short.
    if (out.size() > 10) return {std::to_string(out.size()) + " loans"};
    return out;
  }
  // The plan of the query: every step, one a line.
  std::string plan(const std::string& from, const std::string& key, const std::string& condition,
                   const app::Selection& selection) {
    store::Stmt s = db_->prepare(fmt::format("{3} SELECT {1} FROM {0} WHERE {2} ORDER BY {1}", from, key, condition,
                                             server() ? "EXPLAIN" : "EXPLAIN QUERY PLAN"));
    app::bind_selection(s, selection);
    // SQLite puts the text of a plan step in its fourth column, after three numbers; PostgreSQL
    // returns one text column.
    std::string out;
    while (s.step()) out += s.text(server() ? 0 : 3) + "\n";
    return out;
  }

  std::string where_;
  std::string schema_;
  std::unique_ptr<store::Database> db_;
};

struct Case {
  const char* what;
  app::Selection selection;
  // Written as kept returns them: trimmed, in key order, or the one entry with the count.
  std::vector<std::string> loans;
};

// A selection lists loans first, then employees, and keeps the union of both. Loan i belongs to
// employee i / 2, so E025000 has L050000 and L050001, and L000002 with its own employee E000001
// gives two loans, not three.
const Case kCases[] = {
    {"every loan", {}, {std::to_string(kLoans + 2) + " loans"}},
    {"one loan", {{"L050000"}, {}}, {"L050000"}},
    {"two loans, one twice", {{"L000007", "L099999", "L000007"}, {}}, {"L000007", "L099999"}},
    {"a key stored with trailing blanks", {{"B1"}, {}}, {"B1"}},
    {"a key given with trailing blanks", {{"B2   "}, {}}, {"B2"}},
    {"a loan MSP lacks", {{"Z9"}, {}}, {}},
    {"an employee", {{}, {"E025000"}}, {"L050000", "L050001"}},
    {"an employee given and stored with blanks", {{}, {"EB  "}}, {"B1", "B2"}},
    {"two employees", {{}, {"E000000", "E049999"}}, {"L000000", "L000001", "L099998", "L099999"}},
    {"a loan and its own employee", {{"L000002"}, {"E000001"}}, {"L000002", "L000003"}},
    {"a loan and another employee", {{"L099999"}, {"E000000"}}, {"L000000", "L000001", "L099999"}},
    {"an employee MSP lacks", {{}, {"E9"}}, {}},
};

TEST_P(LoanSelection, EachFormKeepsTheLoansItNames) {
  for (const Case& c : kCases) {
    EXPECT_EQ(kept("MSP", "N_PRESTAMO", app::selected_loans(*db_, c.selection), c.selection), c.loans) << c.what;
    // The same of another table's loan keys.
    EXPECT_EQ(kept("RESULT", "N_PRESTAMO", app::in_selection(*db_, c.selection, "RESULT.N_PRESTAMO"), c.selection),
              c.loans)
        << c.what << ", of RESULT";
  }
}

TEST_P(LoanSelection, AKeyOfAnotherTableNoLongerInMspIsKeptOnlyWhenEveryLoanIs) {
  db_->exec("DELETE FROM MSP WHERE N_PRESTAMO = 'L000004'");
  const app::Selection every;
  // 4 / 2 = 2, so E000002 is the employee L000004 had before its row was deleted.
  const app::Selection of_employee{{}, {"E000002"}};
  // Narrows the query to the one key; without it the empty selection would give a count and the
  // employee would still give L000005.
  const std::string in_result = "RESULT.N_PRESTAMO = 'L000004' AND ";
  EXPECT_EQ(kept("RESULT", "N_PRESTAMO", in_result + app::in_selection(*db_, every, "RESULT.N_PRESTAMO"), every),
            std::vector<std::string>{"L000004"});
  EXPECT_EQ(kept("RESULT", "N_PRESTAMO", in_result + app::in_selection(*db_, of_employee, "RESULT.N_PRESTAMO"),
                 of_employee),
            std::vector<std::string>{});
}

// A plan that reads MSP whole: SQLite's SCAN of it, a server's scan of it
// with no index condition.
bool reads_every_loan(const std::string& plan, bool server) {
  std::size_t line_start = 0;
  while (line_start < plan.size()) {
    const std::size_t end = plan.find('\n', line_start);
    const std::string line = plan.substr(line_start, end - line_start);
    // PostgreSQL prints a scan's index condition on the line beneath it, so each line is judged
    // together with the next.
    const std::size_t next_end = end == std::string::npos ? end : plan.find('\n', end + 1);
    const std::string next = end == std::string::npos ? "" : plan.substr(end + 1, next_end - end - 1);
    if (server) {
      if (line.find(" on msp") != std::string::npos && next.find("Index Cond") == std::string::npos) return true;
    } else if (line.rfind("SCAN MSP", 0) == 0 || line.rfind("SCAN TABLE MSP", 0) == 0) {
      return true;
    }
    if (end == std::string::npos) break;
    line_start = end + 1;
  }
  return false;
}

TEST_P(LoanSelection, AFewLoansAreFoundByTheIndexes) {
  for (const Case& c : kCases) {
    // With nothing selected every loan is wanted, and reading MSP whole is no failure.
    if (c.selection.loans.empty() && c.selection.employees.empty()) continue;
    const std::string of_msp = plan("MSP", "N_PRESTAMO", app::selected_loans(*db_, c.selection), c.selection);
    EXPECT_FALSE(reads_every_loan(of_msp, server())) << c.what << ":\n" << of_msp;
    // Only the reading of MSP is judged here; a pass over RESULT itself does not fail the test.
    const std::string of_result =
        plan("RESULT", "N_PRESTAMO", app::in_selection(*db_, c.selection, "RESULT.N_PRESTAMO"), c.selection);
    EXPECT_FALSE(reads_every_loan(of_result, server())) << c.what << ", of RESULT:\n" << of_result;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, LoanSelection, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
