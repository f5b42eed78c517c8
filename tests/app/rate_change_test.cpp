// A rate change of the loans on one parameter record from a period on, on
// both stores: the published case of 100 over 6 months whose rate falls from
// 7 % to 4 % a year after the first payment, what refuses a change, and
// taking one back.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

using json = nlohmann::json;

// The shortest text that reads back as `x`.
std::string shortest(double x) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return {buffer, end};
}

// Rates are percent per installment period: a year's rate over 12 months.
const std::string kSevenAYear = shortest(7.0 / 12);
const std::string kFourAYear = shortest(4.0 / 12);

// "p|deduction|interest|capital|balance", amounts to the cent.
std::string row(const std::string& p, double deduction, double interest, double capital, double balance) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "|%.2f|%.2f|%.2f|%.2f", deduction, interest, capital, balance);
  return p + buffer;
}

class RateChange : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static const char* const kEnds[] = {"2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31", "2024-06-30"};
    sql("UPDATE CPR SET ID = 'M1' WHERE ID = 'P1'");
    for (int i = 0; i < 5; ++i) {
      sql("INSERT INTO CPR VALUES ('" + month(i + 2) + "', 'M', '" + kEnds[i] + "')");
    }
    // 100 in 6 monthly installments at 7 % a year, computed by the first
    // run; a loan on other parameters keeps its rate.
    sql("INSERT INTO CMP VALUES ('R7', 'K7', 'I7', " + kSevenAYear + ", 'Fija', '', 0, '')");
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA) VALUES ('L1', 'E1', 'R7', 100, '2024-01-01', 180, 30, 0, 0, NULL, 0), "
        "('L2', 'E2', 'FIX', 600, '2024-01-01', 180, 30, 0, 0, NULL, 0)");
  }
  void settle_and_close(int from, int to) {
    for (int n = from; n <= to; ++n) {
      const Outcome s = settle(month(n));
      ASSERT_EQ(s.status, kDone) << month(n) << ": " << s.err;
      const Outcome c = run({"close", "--db", db_, "--period", month(n)});
      ASSERT_EQ(c.status, kDone) << month(n) << ": " << c.err;
    }
  }
  static std::string month(int n) { return "M" + std::to_string(n); }
  Outcome rate(const std::string& params, const std::string& r, const std::string& from,
               std::vector<std::string> more = {}) {
    std::vector<std::string> args{"rate", "--db", db_, "--params", params, "--rate", r, "--from", from};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  // Each closed ordinary run's installment, interest, capital and balance
  // after, by period: "M2|16.88|0.28|16.60|66.97".
  std::vector<std::string> rows(const std::string& loan) {
    const json st = json::parse(run({"statement", "--db", db_, "--loan", loan, "--format", "json"}).out);
    std::vector<std::string> out;
    for (const json& l : st["lines"]) {
      if (!l["closed"].get<bool>() || l["type"] == "C" || !l["event"].is_null()) continue;
      out.push_back(row(l["period"].get<std::string>(), l["deduction"].get<double>(), l["interest"].get<double>(),
                        l["capital"].get<double>(), l["balance_after"].get<double>()));
    }
    return out;
  }
  // The schedule's projected rows, as rows() gives the posted ones, with
  // the period named by its end: "2024-02-29|16.88|0.28|16.60|66.97".
  std::vector<std::string> projected(const std::string& loan) {
    const Outcome o = run({"schedule", "--db", db_, "--loan", loan, "--format", "json"});
    EXPECT_EQ(o.status, kDone) << o.err;
    std::vector<std::string> out;
    if (o.status != kDone) return out;
    for (const json& r : json::parse(o.out)) {
      out.push_back(row(r["period_end"].get<std::string>(), r["installment"].get<double>(),
                        r["interest"].get<double>(), r["capital"].get<double>(), r["balance"].get<double>()));
    }
    return out;
  }
  std::vector<std::string> run_rates(const std::string& loan) {
    return open().rows(
        "SELECT rtrim(C.ID) || '|' || COALESCE(R.RUN_TYPE, '') || '|' || printf('%.6f', L.TASA) FROM RESULT L "
        "JOIN RUN R ON R.ID = L.RUN_ID JOIN CPR C ON C.ID = R.CPR_ID WHERE L.N_PRESTAMO = '" + loan +
        "' ORDER BY R.ID");
  }
};

// The published case: after the first payment at 7 % a year the rate is 4 %
// a year from the second period, and the installments of the five left are
// computed anew on the balance of 83.57.
TEST_P(RateChange, PublishedFiguresAfterARateCutFromTheSecondPeriod) {
  settle_and_close(1, 1);
  EXPECT_EQ(rows("L1"), (std::vector<std::string>{"M1|17.01|0.58|16.43|83.57"}));

  const Outcome changed = rate("R7", kFourAYear, "M2", {"--reason", "new agreement"});
  ASSERT_EQ(changed.status, kDone) << changed.err;
  EXPECT_NE(changed.out.find("for 1 loan(s)"), std::string::npos) << changed.out;
  const std::vector<std::string> schedule = projected("L1");

  // The ordinary run waits for the installments computed anew.
  const Outcome early = settle("M2");
  EXPECT_EQ(early.status, kBadInput) << early.out;
  EXPECT_NE(early.err.find("period 'M2' has a rate change for CMP 'R7'"), std::string::npos) << early.err;
  EXPECT_NE(early.err.find("run settle --type C first"), std::string::npos) << early.err;
  EXPECT_EQ(open().rows("SELECT count(*) FROM RUN WHERE CPR_ID = 'M2'"), std::vector<std::string>{"0"});

  const Outcome recompute = settle("M2", {"--type", "C"});
  ASSERT_EQ(recompute.status, kDone) << recompute.err;
  EXPECT_EQ(open().rows("SELECT printf('%.2f', CUOTA) FROM MSP WHERE N_PRESTAMO = 'L1'"),
            std::vector<std::string>{"16.88"});
  settle_and_close(2, 6);

  EXPECT_EQ(rows("L1"), (std::vector<std::string>{
                            "M1|17.01|0.58|16.43|83.57",
                            "M2|16.88|0.28|16.60|66.97",
                            "M3|16.88|0.22|16.66|50.31",
                            "M4|16.88|0.17|16.71|33.60",
                            "M5|16.88|0.11|16.77|16.83",
                            "M6|16.89|0.06|16.83|0.00",
                        }));
  // What the schedule projected right after the change is what was posted.
  EXPECT_EQ(schedule, (std::vector<std::string>{
                          "2024-02-29|16.88|0.28|16.60|66.97",
                          "2024-03-31|16.88|0.22|16.66|50.31",
                          "2024-04-30|16.88|0.17|16.71|33.60",
                          "2024-05-31|16.88|0.11|16.77|16.83",
                          "2024-06-30|16.89|0.06|16.83|0.00",
                      }));
  // Each run keeps the rate it was settled at: the old one before the change.
  const std::vector<std::string> rates = run_rates("L1");
  ASSERT_EQ(rates.size(), 7u);
  EXPECT_EQ(rates[0], "M1||0.583333");
  EXPECT_EQ(rates[1], "M2|C|0.333333");
  for (std::size_t i = 2; i < rates.size(); ++i) EXPECT_EQ(rates[i].substr(rates[i].size() - 8), "0.333333");
  // The statement shows each run's rate, and the change after the runs of
  // its period, as every event.
  const json st = json::parse(run({"statement", "--db", db_, "--loan", "L1", "--format", "json"}).out);
  std::vector<std::string> shown;
  for (const json& l : st["lines"]) {
    const double r = l["event"].is_null() ? l["rate"].get<double>() : l["event"]["rate"].get<double>();
    shown.push_back((l["event"].is_null() ? "" : l["event"]["kind"].get<std::string>() + " ") +
                    l["period"].get<std::string>() + " " + shortest(r));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"M1 " + kSevenAYear, "M2 " + kFourAYear, "rate M2 " + kFourAYear,
                                             "M3 " + kFourAYear, "M4 " + kFourAYear, "M5 " + kFourAYear,
                                             "M6 " + kFourAYear}));
  // The table and the csv show the same rates, the table to six decimals:
  // the last cell of each line before an event's note.
  const auto lines_of = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  };
  const std::string table = run({"statement", "--db", db_, "--loan", "L1"}).out;
  std::vector<std::string> in_table;
  for (const std::string& line : lines_of(table)) {
    if (line.find(" M") == std::string::npos || line.find("TOTAL") != std::string::npos) continue;
    const std::string cells = line.substr(0, line.find("  event"));
    in_table.push_back(cells.substr(cells.find_last_of(' ') + 1));
  }
  EXPECT_EQ(in_table, (std::vector<std::string>{"0.583333", "0.333333", "0.333333", "0.333333", "0.333333",
                                                "0.333333", "0.333333"}))
      << table;
  std::vector<std::string> in_csv;
  for (const std::string& line : lines_of(run({"statement", "--db", db_, "--loan", "L1", "--format", "csv"}).out)) {
    std::vector<std::string> cells(1);
    for (const char c : line) {
      if (c == ',') {
        cells.emplace_back();
      } else {
        cells.back().push_back(c);
      }
    }
    ASSERT_EQ(cells.size(), 20u) << line;
    in_csv.push_back(cells[18]);
  }
  EXPECT_EQ(in_csv, (std::vector<std::string>{"rate", kSevenAYear, kFourAYear, kFourAYear, kFourAYear, kFourAYear,
                                              kFourAYear, kFourAYear}));
  // The other parameters keep their rate.
  EXPECT_EQ(open().rows("SELECT printf('%.6f', TASA) FROM MSP WHERE N_PRESTAMO = 'L2'"),
            std::vector<std::string>{"2.000000"});
}

TEST_P(RateChange, RefusalsChangeNothing) {
  settle_and_close(1, 1);
  ASSERT_EQ(settle("M2").status, kDone);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"NOPE", kFourAYear, "M3"}, "there are no parameters 'NOPE' in CMP"},
      {{"R7", "20000", "M3"}, "--rate is not a rate"},
      {{"R7", "0", "M3"}, "is not above 0"},
      {{"R7", kFourAYear, "M1"}, "the period is closed"},
      {{"R7", kFourAYear, "M2"}, "settled loan 'L1' already"},
      {{"R7", kFourAYear, "M9"}, "there is no period 'M9' in CPR"},
  };
  for (const Case& c : cases) {
    const Outcome o = rate(c.args[0], c.args[1], c.args[2]);
    EXPECT_EQ(o.status, kBadInput) << c.says << ": " << o.out;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
  EXPECT_EQ(open().rows("SELECT count(*) FROM EVT"), std::vector<std::string>{"0"});
  // A dry run checks and keeps nothing.
  const Outcome dry = rate("R7", kFourAYear, "M3", {"--dry-run"});
  ASSERT_EQ(dry.status, kDone) << dry.err;
  EXPECT_EQ(open().rows("SELECT count(*) FROM EVT"), std::vector<std::string>{"0"});
  ASSERT_EQ(rate("R7", kFourAYear, "M3").status, kDone);
  const Outcome twice = rate("R7", kFourAYear, "M3");
  EXPECT_EQ(twice.status, kBadInput);
  EXPECT_NE(twice.err.find("have a rate change from period 'M3' already"), std::string::npos) << twice.err;

  // A held loan is passed over by the recompute run as well: a hold and a
  // rate change are not taken in one period, whichever comes first.
  const Outcome held = run({"hold", "--db", db_, "--loan", "L1", "--period", "M3"});
  EXPECT_EQ(held.status, kBadInput);
  EXPECT_NE(held.err.find("loan 'L1' has a rate change in period 'M3'"), std::string::npos) << held.err;
  ASSERT_EQ(run({"hold", "--db", db_, "--loan", "L1", "--period", "M4"}).status, kDone);
  const Outcome over_hold = rate("R7", kFourAYear, "M4");
  EXPECT_EQ(over_hold.status, kBadInput);
  EXPECT_NE(over_hold.err.find("loan 'L1' has a hold in period 'M4'"), std::string::npos) << over_hold.err;
  EXPECT_EQ(open().rows("SELECT count(*) FROM EVT"), (std::vector<std::string>{"2"}));
}

// Listed among the loan's events; removed before its period is settled, the
// period settles at the old installment.
TEST_P(RateChange, RemovedBeforeItsPeriodTheOldInstallmentGoesOn) {
  settle_and_close(1, 1);
  ASSERT_EQ(rate("R7", kFourAYear, "M2").status, kDone);
  const Outcome listed = run({"events", "--db", db_, "--loan", "L1", "--format", "json"});
  ASSERT_EQ(listed.status, kDone) << listed.err;
  const json events = json::parse(listed.out);
  ASSERT_EQ(events.size(), 1u) << listed.out;
  EXPECT_EQ(events[0]["kind"], "rate");
  EXPECT_EQ(events[0]["period"], "M2");
  EXPECT_DOUBLE_EQ(events[0]["amount"].get<double>(), 4.0 / 12);
  const std::string id = std::to_string(events[0]["id"].get<std::int64_t>());

  // Once the recompute run wrote the new installment, that run goes first.
  ASSERT_EQ(settle("M2", {"--type", "C"}).status, kDone);
  const Outcome under = run({"remove-event", "--db", db_, "--id", id});
  EXPECT_EQ(under.status, kBadInput);
  EXPECT_NE(under.err.find("discard it first"), std::string::npos) << under.err;
  ASSERT_EQ(run({"discard", "--db", db_, "--period", "M2", "--type", "C"}).status, kDone);

  const Outcome removed = run({"remove-event", "--db", db_, "--id", id});
  ASSERT_EQ(removed.status, kDone) << removed.err;
  settle_and_close(2, 2);
  EXPECT_EQ(rows("L1").back(), "M2|17.01|0.49|16.52|67.05");
}

// check names a rate change that is not one, and settle refuses on it.
TEST_P(RateChange, CheckNamesRateChangesThatAreNotWhatTheLedgerRecords) {
  sql("INSERT INTO EVT (ID, N_PRESTAMO, KIND, F_EVT, CPR_ID, AMOUNT) VALUES "
      "(1, 'L1', 'rate', '2024-01-31', 'NOPE', 0.5), (2, 'L1', 'rate', '2024-01-31', 'M1', NULL), "
      "(3, 'L1', 'rate', '2024-01-31', 'M1', 0), (4, 'L1', 'rate', '2024-01-31', 'M1', 20000)");
  const Outcome o = run({"check", "--db", db_});
  EXPECT_EQ(o.status, kBadInput) << o.out;
  for (const char* problem :
       {"EVT 'event 1': CPR_ID = 'NOPE' names no period in CPR", "EVT 'event 2': AMOUNT = NULL is not a number",
        "EVT 'event 3': AMOUNT = 0.0 must be above 0", "EVT 'event 4': AMOUNT = 20000.0 is not a rate"}) {
    EXPECT_NE(o.out.find(problem), std::string::npos) << problem << "\n" << o.out;
  }
  const std::string before = open().dump();
  EXPECT_EQ(settle("M1", {"--type", "C"}).status, kBadInput);
  EXPECT_EQ(open().dump(), before);
}

PGDTA_ON_BOTH_STORES(RateChange);

}  // namespace
}  // namespace pgdta_test
