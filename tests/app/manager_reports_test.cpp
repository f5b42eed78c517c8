// What a payroll manager reads: every loan's balance on a day (balances), a
// period's deductions by concept code (postings), a loan's statement with
// the installment beside the deduction.
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;
using nlohmann::json;

std::int64_t cents(const json& v) { return std::llround(v.get<double>() * 100); }

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(std::move(fields));
  }
  return rows;
}

// The examples' office (a 15-day payroll: P-101, P-102, P-201; a monthly one:
// P-301, P-302) and P-103, a small loan of the 15-day payroll that pays off
// in its second period. The 15-day periods of 31 January and 15 February
// 2024 are settled and closed; the monthly payroll is not settled yet.
//
// By hand, at the fixed 1.5 % a period of FIJA:
//   P-101 (1200, CUOTA 100): interest 18.00, capital 82.00, balance 1118.00;
//         then 16.77 and 83.23, balance 1034.77.
//   P-102 (3000, every 30 days): not due on 31 January; on 15 February the
//         annuity 3000 * 0.015 / (1 - 1.015^-12) = 275.04: interest 45.00,
//         capital 230.04, balance 2769.96.
//   P-103 (150, CUOTA 100): 2.25 and 97.75, balance 52.25; then 0.78 and the
//         whole 52.25: 53.03 deducted, balance 0.
//   P-201 (UVR, at the rate 1.115605 % the module took from MNDC, installment
//         135.10): 5000 * 1.115605 % = 55.78 and 79.32, balance 4920.68; then
//         54.90 and 80.20, balance 4840.48.
//   P-301 (1500, 100 days in 30-day installments): 22.5 / (1 - 1.015^-3.333)
//         = 464.71 in its first period.
//   P-302 (800, 180 of 360 days paid): 12 / (1 - 1.015^-6) = 140.42.
class ManagerReports : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("DELETE FROM CPR; DELETE FROM TNM; DELETE FROM CMP;");
    for (const char* table : {"TNM", "CPR", "CMP", "MNDC", "SETTING", "MSP"}) {
      const Outcome o =
          run({"import", "--db", db_, "--table", table,
               (fs::path(PGDTA_SOURCE_DIR) / "examples" / (std::string(table) + ".csv")).string()});
      ASSERT_EQ(o.status, kDone) << table << ": " << o.err;
    }
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('P-103', 'E004', 'FIJA', 150, '2024-01-01', 360, 15, 1.5, 0, NULL, 100, "
        "'QUINCENAL')");
    for (const char* period : {"Q2401B", "Q2402A"}) {
      ASSERT_EQ(settle(period).status, kDone) << period;
      const Outcome c = run({"close", "--db", db_, "--period", period});
      ASSERT_EQ(c.status, kDone) << c.err;
    }
  }

  json command(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--db", db_});
    args.insert(args.end(), {"--format", "json"});
    const Outcome o = run(args);
    EXPECT_EQ(o.status, kDone) << o.err;
    return o.status == kDone ? json::parse(o.out) : json();
  }

  std::map<std::string, json> balances(const std::string& as_of, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"balances", "--as-of", as_of};
    args.insert(args.end(), more.begin(), more.end());
    const json doc = command(args);
    std::map<std::string, json> by_loan;
    if (doc.is_null()) return by_loan;
    EXPECT_EQ(doc["as_of"], as_of);
    for (const json& l : doc["loans"]) by_loan[l["loan"].get<std::string>()] = l;
    return by_loan;
  }
};

// "-" for none.
std::string text_of(const json& v) { return v.is_null() ? "-" : v.get<std::string>(); }

std::string next_of(const json& l) {
  if (l["next_deduction_on"].is_null()) return "-";
  return l["next_deduction_on"].get<std::string>() + " " + std::to_string(cents(l["next_deduction"])) +
         (l["next_projected"].get<bool>() ? " projected" : " booked");
}

TEST_P(ManagerReports, BalancesOnADayAgainstTheFiguresByHand) {
  struct Case {
    const char* as_of;
    const char* loan;
    std::int64_t balance, interest, capital;  // cents
    const char* next;
  };
  const Case cases[] = {
      // Before the first close: the amounts, nothing booked; the next
      // deductions are those the closed runs made.
      {"2024-01-15", "P-101", 120000, 0, 0, "2024-01-31 10000 booked"},
      {"2024-01-15", "P-102", 300000, 0, 0, "2024-02-15 27504 booked"},
      {"2024-01-15", "P-103", 15000, 0, 0, "2024-01-31 10000 booked"},
      {"2024-01-15", "P-201", 500000, 0, 0, "2024-01-31 13510 booked"},
      {"2024-01-15", "P-301", 150000, 0, 0, "2024-01-31 46471 projected"},
      {"2024-01-15", "P-302", 80000, 0, 0, "2024-01-31 14042 projected"},
      {"2024-01-31", "P-101", 111800, 1800, 8200, "2024-02-15 10000 booked"},
      {"2024-01-31", "P-102", 300000, 0, 0, "2024-02-15 27504 booked"},
      {"2024-01-31", "P-103", 5225, 225, 9775, "2024-02-15 5303 booked"},
      {"2024-01-31", "P-201", 492068, 5578, 7932, "2024-02-15 13510 booked"},
      // After the last close: the next deductions are projected; P-102 is
      // deducted every other 15-day period.
      {"2024-02-15", "P-101", 103477, 3477, 16523, "2024-02-29 10000 projected"},
      {"2024-02-15", "P-102", 276996, 4500, 23004, "2024-03-31 27504 projected"},
      {"2024-02-15", "P-103", 0, 303, 15000, "-"},
      {"2024-02-15", "P-201", 484048, 11068, 15952, "2024-02-29 13510 projected"},
      // A day far on: only closed runs count in the balance.
      {"2030-01-01", "P-101", 103477, 3477, 16523, "-"},
      {"2030-01-01", "P-103", 0, 303, 15000, "-"},
  };
  std::map<std::string, std::map<std::string, json>> by_day;
  for (const Case& c : cases) {
    if (!by_day.contains(c.as_of)) by_day[c.as_of] = balances(c.as_of);
    const json& l = by_day[c.as_of][c.loan];
    ASSERT_TRUE(l.is_object()) << c.as_of << " " << c.loan;
    const std::string where = std::string(c.as_of) + " " + c.loan;
    EXPECT_EQ(cents(l["balance"]), c.balance) << where;
    EXPECT_EQ(cents(l["interest"]), c.interest) << where;
    EXPECT_EQ(cents(l["capital"]), c.capital) << where;
    EXPECT_EQ(next_of(l), c.next) << where;
    // The balance is the amount less the capital booked by then.
    EXPECT_EQ(cents(l["amount"]) - cents(l["capital"]), cents(l["balance"])) << where;
  }
  // Every loan on every day, and the payroll types and parameter records.
  for (const auto& [day, loans] : by_day) {
    EXPECT_EQ(loans.size(), 6u) << day;
    EXPECT_EQ(text_of(loans.at("P-201")["payroll"]) + " " + text_of(loans.at("P-201")["parameters"]),
              "QUINCENAL UVR");
    EXPECT_EQ(text_of(loans.at("P-302")["payroll"]) + " " + text_of(loans.at("P-302")["parameters"]),
              "MENSUAL FIJA");
  }
  // The loan paid off on 15 February matured then, whatever the day.
  EXPECT_EQ(text_of(by_day["2024-01-15"]["P-103"]["maturity"]), "2024-02-15");
  EXPECT_EQ(text_of(by_day["2030-01-01"]["P-103"]["maturity"]), "2024-02-15");
}

// The next deduction and the maturity are the projection's: the first period
// after the day that deducts, and the last period projected.
TEST_P(ManagerReports, NextDeductionAndMaturityAreWhatScheduleProjects) {
  for (const char* as_of : {"2024-02-15", "2024-03-15"}) {
    const std::map<std::string, json> loans = balances(as_of);
    for (const char* loan : {"P-101", "P-102", "P-201", "P-301", "P-302"}) {
      const json rows = command({"schedule", "--loan", loan});
      ASSERT_FALSE(rows.empty()) << loan;
      const json& l = loans.at(loan);
      EXPECT_EQ(l["maturity"], rows.back()["period_end"]) << as_of << " " << loan;
      std::string next = "-";
      for (const json& r : rows) {
        if (r["period_end"].get<std::string>() > as_of && cents(r["installment"]) > 0) {
          next = r["period_end"].get<std::string>() + " " + std::to_string(cents(r["installment"])) + " projected";
          break;
        }
      }
      EXPECT_EQ(next_of(l), next) << as_of << " " << loan;
    }
  }
}

// Each total, by payroll type, by parameter record and in all, is the sum of
// its rows, in the json and in the table.
TEST_P(ManagerReports, BalanceTotalsAreTheSumsOfTheirRows) {
  const json doc = command({"balances", "--as-of", "2024-02-15"});
  ASSERT_TRUE(doc.is_object());
  const char* fields[] = {"amount", "balance", "interest", "capital", "next_deduction"};
  std::map<std::string, std::map<std::string, std::int64_t>> payroll, parameters;
  std::map<std::string, std::int64_t> all;
  for (const json& l : doc["loans"]) {
    for (const char* f : fields) {
      const std::int64_t v = l[f].is_null() ? 0 : cents(l[f]);
      payroll[text_of(l["payroll"])][f] += v;
      parameters[text_of(l["parameters"])][f] += v;
      all[f] += v;
    }
    ++payroll[text_of(l["payroll"])]["loans"];
    ++parameters[text_of(l["parameters"])]["loans"];
    ++all["loans"];
  }
  const auto same = [&](const json& total, const std::map<std::string, std::int64_t>& sums, const std::string& what) {
    EXPECT_EQ(total["loans"].get<std::int64_t>(), sums.at("loans")) << what;
    for (const char* f : fields) EXPECT_EQ(cents(total[f]), sums.at(f)) << what << " " << f;
  };
  same(doc["totals"]["all"], all, "all");
  ASSERT_EQ(doc["totals"]["payroll"].size(), 2u);
  for (const json& t : doc["totals"]["payroll"]) same(t, payroll.at(text_of(t["payroll"])), text_of(t["payroll"]));
  ASSERT_EQ(doc["totals"]["parameters"].size(), 2u);
  for (const json& t : doc["totals"]["parameters"]) {
    same(t, parameters.at(text_of(t["parameters"])), text_of(t["parameters"]));
  }
  // By hand: 1034.77 + 2769.96 + 0 + 4840.48 + 1500 + 800.
  EXPECT_EQ(all["balance"], 1094521);

  const Outcome table = run({"balances", "--db", db_, "--as-of", "2024-02-15"});
  ASSERT_EQ(table.status, kDone) << table.err;
  for (const char* line : {"\nTOTAL +6 loans +11650\\.00 +10945\\.21 +193\\.48 +704\\.79 +0\\.00 +1115\\.27\n",
                           "\nQUINCENAL +4 loans +9350\\.00 +8645\\.21 +193\\.48 +704\\.79 +0\\.00 +510\\.14\n",
                           "\nUVR +1 loans +5000\\.00 +4840\\.48 +110\\.68 +159\\.52 +0\\.00 +135\\.10\n"}) {
    EXPECT_TRUE(std::regex_search(table.out, std::regex(line))) << line << "\n" << table.out;
  }
}

TEST_P(ManagerReports, BalancesCsvHasTheJsonRows) {
  const json doc = command({"balances", "--as-of", "2024-01-31"});
  const Outcome csv = run({"balances", "--db", db_, "--as-of", "2024-01-31", "--format", "csv"});
  ASSERT_EQ(csv.status, kDone) << csv.err;
  const auto rows = csv_rows(csv.out);
  ASSERT_EQ(rows.size(), doc["loans"].size() + 1);
  const std::vector<std::string> header = rows[0];
  EXPECT_EQ(header, (std::vector<std::string>{"employee", "loan", "payroll", "parameters", "amount", "balance",
                                              "interest", "capital", "next_deduction_on", "next_deduction",
                                              "next_projected", "maturity", "arrears"}));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), header.size()) << csv.out;
    const json& l = doc["loans"][i - 1];
    EXPECT_EQ(rows[i][1], l["loan"]);
    for (std::size_t c : {4u, 5u, 6u, 7u}) {
      EXPECT_EQ(std::llround(std::stod(rows[i][c]) * 100), cents(l[header[c]])) << header[c];
    }
    EXPECT_EQ(rows[i][8], l["next_deduction_on"].is_null() ? "" : l["next_deduction_on"].get<std::string>());
    EXPECT_EQ(rows[i][11], l["maturity"].is_null() ? "" : l["maturity"].get<std::string>());
  }
}

// Without the projection no module is loaded: the balances stand, the next
// deduction only where a closed run made it, and no maturity.
TEST_P(ManagerReports, BalancesWithoutProjectionNeedNoModule) {
  setenv("PGDTA_MODULE", (dir_ / "nowhere.so").c_str(), 1);
  const Outcome refused = run({"balances", "--db", db_, "--as-of", "2024-01-15"});
  const std::map<std::string, json> loans = balances("2024-01-15", {"--no-projection"});
  unsetenv("PGDTA_MODULE");
  EXPECT_EQ(refused.status, kFailure);
  EXPECT_NE(refused.err.find("nowhere.so"), std::string::npos) << refused.err;
  ASSERT_EQ(loans.size(), 6u);
  EXPECT_EQ(next_of(loans.at("P-101")), "2024-01-31 10000 booked");
  EXPECT_EQ(next_of(loans.at("P-301")), "-");
  for (const auto& [loan, l] : loans) EXPECT_TRUE(l["maturity"].is_null()) << loan;
}

TEST_P(ManagerReports, BalancesRefuseADayThatIsNone) {
  for (const char* day : {"2024-02-30", "15/02/2024", ""}) {
    const Outcome o = run({"balances", "--db", db_, "--as-of", day});
    EXPECT_EQ(o.status, kUsage) << day;
    EXPECT_NE(o.err.find("--as-of"), std::string::npos) << o.err;
  }
}

TEST_P(ManagerReports, PostingsByConceptCode) {
  ASSERT_EQ(settle("Q2402B").status, kDone);
  ASSERT_EQ(run({"skip", "--db", db_, "--period", "M2401"}).status, kDone);
  struct Case {
    const char* period;
    const char* state;
    // code role loans cents, one per line
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      // P-101 18.00 and 82.00, P-103 2.25 and 97.75, P-201 55.78 and 79.32.
      {"Q2401B", "closed", {"PI01 interest 2 2025", "PI02 interest 1 5578", "PK01 capital 2 17975", "PK02 capital 1 7932"}},
      // P-101 16.77 and 83.23, P-102 45.00 and 230.04, P-103 0.78 and 52.25,
      // P-201 54.90 and 80.20.
      {"Q2402A", "closed", {"PI01 interest 3 6255", "PI02 interest 1 5490", "PK01 capital 3 36552", "PK02 capital 1 8020"}},
      // Settled, not closed: P-101 1034.77 * 1.5 % = 15.52 and 84.48; P-201
      // 4840.48 * 1.115605 % = 54.00 and 81.10.
      {"Q2402B", "open", {"PI01 interest 1 1552", "PI02 interest 1 5400", "PK01 capital 1 8448", "PK02 capital 1 8110"}},
      {"M2401", "skipped", {}},
  };
  for (const Case& c : cases) {
    const json doc = command({"postings", "--period", c.period, "--by", "code"});
    ASSERT_TRUE(doc.is_object()) << c.period;
    EXPECT_EQ(doc["state"], c.state) << c.period;
    std::vector<std::string> codes;
    std::int64_t sum = 0, interest = 0, postings = 0;
    for (const json& r : doc["codes"]) {
      codes.push_back(r["code"].get<std::string>() + " " + r["role"].get<std::string>() + " " +
                      std::to_string(r["loans"].get<int>()) + " " + std::to_string(cents(r["amount"])));
      sum += cents(r["amount"]);
      postings += r["loans"].get<std::int64_t>();
      if (r["role"] == "interest") interest += cents(r["amount"]);
    }
    EXPECT_EQ(codes, c.codes) << c.period;
    EXPECT_EQ(cents(doc["totals"]["amount"]), sum) << c.period;
    EXPECT_EQ(cents(doc["totals"]["interest"]), interest) << c.period;
    EXPECT_EQ(cents(doc["totals"]["capital"]), sum - interest) << c.period;
    EXPECT_EQ(doc["totals"]["postings"].get<std::int64_t>(), postings) << c.period;

    const Outcome csv = run({"postings", "--db", db_, "--period", c.period, "--format", "csv"});
    ASSERT_EQ(csv.status, kDone) << csv.err;
    const auto rows = csv_rows(csv.out);
    ASSERT_EQ(rows.size(), c.codes.size() + 1) << csv.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"period", "run", "state", "code", "role", "loans", "amount"}));
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i][2], c.state);
      ASSERT_EQ(rows[i].size(), 7u) << csv.out;
      EXPECT_EQ(rows[i][3] + " " + rows[i][4] + " " + rows[i][5] + " " +
                    std::to_string(std::llround(std::stod(rows[i][6]) * 100)),
                codes[i - 1]);
    }
  }
  // The table says the open run is open, and totals its lines.
  const Outcome open = run({"postings", "--db", db_, "--period", "Q2402B"});
  ASSERT_EQ(open.status, kDone) << open.err;
  EXPECT_NE(open.out.find("OPEN, not closed"), std::string::npos) << open.out;
  EXPECT_TRUE(std::regex_search(open.out, std::regex("\nTOTAL +4 codes +4 +235\\.10\n"))) << open.out;
  const Outcome closed = run({"postings", "--db", db_, "--period", "Q2402A"});
  EXPECT_EQ(closed.out.find("OPEN"), std::string::npos) << closed.out;
  EXPECT_TRUE(std::regex_search(closed.out, std::regex("\nTOTAL +4 codes +8 +563\\.17\n"))) << closed.out;
}

TEST_P(ManagerReports, PostingsOfAPeriodWithoutARunAreRefused) {
  struct Case {
    const char* period;
    const char* message;
  };
  for (const Case& c : {Case{"M2402", "period 'M2402' has no run"}, Case{"Z9", "no period 'Z9'"}}) {
    const Outcome o = run({"postings", "--db", db_, "--period", c.period});
    EXPECT_EQ(o.status, kBadInput) << c.period;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

// The deduction is what the run took; the installment is the module's
// CUOTA, which P-103's last run did not take whole.
TEST_P(ManagerReports, StatementShowsTheDeductionBesideTheInstallment) {
  struct Case {
    const char* loan;
    std::vector<std::string> lines;  // period deduction installment, cents
  };
  const Case cases[] = {
      {"P-101", {"Q2401B 10000 10000", "Q2402A 10000 10000"}},
      {"P-102", {"Q2402A 27504 27504"}},
      {"P-103", {"Q2401B 10000 10000", "Q2402A 5303 10000"}},
  };
  for (const Case& c : cases) {
    const json st = command({"statement", "--loan", c.loan});
    std::vector<std::string> lines;
    for (const json& l : st["lines"]) {
      lines.push_back(l["period"].get<std::string>() + " " + std::to_string(cents(l["deduction"])) + " " +
                      std::to_string(cents(l["computed_installment"])));
    }
    EXPECT_EQ(lines, c.lines) << c.loan;
    const Outcome csv = run({"statement", "--db", db_, "--loan", c.loan, "--format", "csv"});
    const auto rows = csv_rows(csv.out);
    ASSERT_EQ(rows.size(), c.lines.size() + 1) << csv.out;
    EXPECT_EQ(rows[0][5], "deduction");
    EXPECT_EQ(rows[0][6], "computed_installment");
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i][1] + " " + std::to_string(std::llround(std::stod(rows[i][5]) * 100)) + " " +
                    std::to_string(std::llround(std::stod(rows[i][6]) * 100)),
                c.lines[i - 1]);
    }
  }
  const Outcome table = run({"statement", "--db", db_, "--loan", "P-103"});
  EXPECT_TRUE(std::regex_search(table.out, std::regex("Q2402A .* 53\\.03 +100\\.00 +0\\.78 +52\\.25 +0\\.00 +0\\.00 +0\\.00 +0\\.00\n")))
      << table.out;
}

PGDTA_ON_BOTH_STORES(ManagerReports);

}  // namespace
