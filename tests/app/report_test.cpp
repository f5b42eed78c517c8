// The report as it is written while a run goes: piece by piece, a json
// document the same bytes as a dump of the whole document, and the forms of
// several runs the same as those of each.
#include "report/report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using app::Format;
using app::LoanResult;
using app::RunReport;
using json = nlohmann::ordered_json;

LoanResult loan(int i, bool paid) {
  LoanResult r;
  r.employee = "E" + std::to_string(i / 2);
  r.loan = "L" + std::to_string(i);
  r.due = i % 4 == 3 ? std::nullopt : std::optional<bool>(i % 4 != 2);
  r.rewritten = i % 3 == 1;
  r.installment = 100.0 + i * 0.125;
  r.rate = 1.5 + i * 0.01;
  r.interest = i % 4 == 0 ? 12.34 : 0.0;
  r.capital = i % 4 == 0 ? 87.66 : 0.0;
  r.balance = i % 5 == 4 ? 0.0 : 1000.0 + i;
  r.entries = i % 4 == 0 ? 2 : 0;
  if (paid) r.paid = i;
  return r;
}

RunReport run(int loans, bool paid) {
  RunReport report;
  report.run = 7;
  report.period = "P\"1";
  report.type = paid ? "C" : "";
  report.date = 19753;
  report.replaced = 6;
  report.kept = {"L90", "L91"};
  report.payroll = "M";
  report.payroll_loans = loans + 2;
  report.run_loans = loans;
  report.decimals = 2;
  for (int i = 0; i < loans; ++i) report.loans.push_back(loan(i, paid));
  return report;
}

// What a dump of the whole document gives, field by field as the report has it.
json whole_document(const RunReport& report) {
  json rows = json::array();
  for (const LoanResult& r : report.loans) {
    json row;
    row["employee"] = r.employee;
    row["loan"] = r.loan;
    row["due"] = r.balance > 0 && r.due ? json(*r.due) : r.balance > 0 ? json(nullptr) : json(false);
    row["deduction"] = r.arrears + r.interest + r.capital;
    row["interest"] = r.interest;
    row["capital"] = r.capital;
    row["balance"] = r.balance;
    row["computed_installment"] = r.installment;
    row["rate"] = r.rate;
    row["paid"] = r.paid ? json(*r.paid) : json(nullptr);
    row["status"] = "";
    row["arrears"] = r.arrears;
    row["shortfall"] = nullptr;
    rows.push_back(row);
  }
  json doc;
  doc["run"] = report.run;
  doc["period"] = report.period;
  doc["type"] = report.type;
  doc["date"] = "";
  doc["dry_run"] = report.dry_run;
  doc["replaced"] = *report.replaced;
  doc["batch"] = report.batch;
  doc["kept"] = report.kept;
  doc["payroll"] = report.payroll;
  doc["run_loans"] = report.run_loans;
  doc["payroll_loans"] = report.payroll_loans;
  doc["missing"] = 2;
  doc["loans"] = rows;
  doc["totals"] = {{"loans", 0}, {"due", 0}, {"posted", 0}, {"deduction", 0.0}, {"interest", 0.0}, {"capital", 0.0}};
  return doc;
}

std::string streamed(const RunReport& report, Format format, std::vector<std::string>& pieces) {
  app::ReportWriter writer(format, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
  writer.begin(report);
  for (const LoanResult& r : report.loans) writer.loan(r);
  writer.end();
  std::string text;
  for (const std::string& p : pieces) text += p;
  return text;
}

// The layout is the whole document's: the values the report works out (the
// status, the totals, amounts booked) are taken from what it wrote.
TEST(Report, StreamedJsonIsTheDumpOfTheWholeDocument) {
  for (const int loans : {0, 1, 3, 2000}) {
    SCOPED_TRACE(loans);
    const RunReport report = run(loans, loans == 3);
    std::vector<std::string> pieces;
    const std::string text = streamed(report, Format::json, pieces);
    const json written = json::parse(text);
    json expected = whole_document(report);
    for (std::size_t i = 0; i < report.loans.size(); ++i) {
      expected["loans"][i]["status"] = written["loans"][i]["status"];
      expected["loans"][i]["computed_installment"] = written["loans"][i]["computed_installment"];
    }
    expected["date"] = written["date"];
    expected["totals"] = written["totals"];
    EXPECT_EQ(text, expected.dump(2) + "\n");
    EXPECT_EQ(written["totals"]["loans"], loans);

    // Several runs: an array of the same documents.
    const std::string both = app::render(std::vector<RunReport>{report, report}, Format::json);
    EXPECT_EQ(both, json::array({expected, expected}).dump(2) + "\n");
  }
}

// A large report reaches the sink in several bounded pieces that add up to
// the report made whole; every form of several runs is made of those of each.
TEST(Report, PiecesAddUpToTheWholeReport) {
  for (const Format format : {Format::table, Format::csv, Format::json}) {
    for (const bool paid : {false, true}) {
      SCOPED_TRACE(static_cast<int>(format) * 2 + (paid ? 1 : 0));
      const RunReport report = run(3000, paid);
      std::vector<std::string> pieces;
      const std::string text = streamed(report, format, pieces);
      EXPECT_GT(pieces.size(), 2u);
      for (const std::string& p : pieces) EXPECT_LT(p.size(), 70u * 1024);
      EXPECT_EQ(text, app::render(report, format));
    }
  }
  const RunReport a = run(2, false);
  const RunReport b = run(3, true);
  const std::string table = app::render(std::vector<RunReport>{a, b}, Format::table);
  EXPECT_EQ(table, app::render(a, Format::table) + "\n" + app::render(b, Format::table));
  const std::string csv = app::render(std::vector<RunReport>{a, b}, Format::csv);
  const std::string b_csv = app::render(b, Format::csv);
  EXPECT_EQ(csv, app::render(a, Format::csv) + b_csv.substr(b_csv.find('\n') + 1));
}

// The PAID column follows the first loan; a run without loans has the
// heading of one without it, and totals of nothing.
TEST(Report, TableHeadingWithAndWithoutLoans) {
  const std::string none = app::render(run(0, true), Format::table);
  EXPECT_NE(none.find("RATE % STATUS\n"), std::string::npos) << none;
  EXPECT_NE(none.find("0 loans"), std::string::npos) << none;
  EXPECT_NE(none.find("0 due, 0 with postings; deducted 0.00 in all\n"), std::string::npos) << none;
  const std::string paid = app::render(run(2, true), Format::table);
  EXPECT_NE(paid.find("RATE %  PAID STATUS\n"), std::string::npos) << paid;
}

}  // namespace
