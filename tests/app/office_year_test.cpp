// A year of a small office on both stores: six loans of one monthly payroll,
// settled and closed period by period, each with one event at its date (a
// hold, a prepayment reducing the term, one reducing the installment, a
// top-up, a rate change, a write-off). Before each event the schedule is the
// one shown at the year's start; after it, what is posted period by period
// is what the schedule shown right after the event projected; and at the
// year's end each balance is the amount less the capital booked, plus the
// top-ups, less the prepayments and the write-off.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace pgdta_test {
namespace {

using json = nlohmann::json;

std::string shortest(double x) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return {buffer, end};
}

// "end|deduction|interest|capital|balance", to the cent.
std::string row(const std::string& end, double deduction, double interest, double capital, double balance) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "|%.2f|%.2f|%.2f|%.2f", deduction, interest, capital, balance);
  return end + buffer;
}

long long cents(const json& v) { return std::llround(v.get<double>() * 100); }

class OfficeYear : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static const char* const kEnds[] = {"2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31",
                                        "2024-06-30", "2024-07-31", "2024-08-31", "2024-09-30",
                                        "2024-10-31", "2024-11-30", "2024-12-31", "2025-01-31"};
    sql("UPDATE CPR SET ID = 'M01' WHERE ID = 'P1'");
    for (int i = 0; i < 12; ++i) sql("INSERT INTO CPR VALUES ('" + month(i + 2) + "', 'M', '" + kEnds[i] + "')");
    // 1200 in 12 monthly installments each, at 2 % a month; E at 7 % a year.
    sql("INSERT INTO CMP VALUES ('R7', 'K7', 'I7', " + shortest(7.0 / 12) + ", 'Fija', '', 0, '')");
    std::string loans;
    for (const char* l : {"A", "B", "C", "D", "E", "F"}) {
      loans += std::string(loans.empty() ? "" : ", ") + "('" + l + "', 'E" + l + "', '" +
               (std::string(l) == "E" ? "R7" : "FIX") + "', 1200, '2024-01-01', 360, 30, 0, 0, NULL, 0)";
    }
    sql("INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
        "F_ULT_DSCTO, CUOTA) VALUES " + loans);
  }
  static std::string month(int n) { return (n < 10 ? "M0" : "M") + std::to_string(n); }

  void settle_and_close(int n, std::vector<std::string> more = {}) {
    const Outcome s = settle(month(n), std::move(more));
    ASSERT_EQ(s.status, kDone) << month(n) << ": " << s.err;
    const Outcome c = run({"close", "--db", db_, "--period", month(n)});
    ASSERT_EQ(c.status, kDone) << month(n) << ": " << c.err;
  }
  // The schedule's projected rows.
  std::vector<std::string> schedule(const std::string& loan) {
    const Outcome o = run({"schedule", "--db", db_, "--loan", loan, "--format", "json"});
    EXPECT_EQ(o.status, kDone) << loan << ": " << o.err;
    std::vector<std::string> out;
    if (o.status != kDone) return out;
    for (const json& r : json::parse(o.out)) {
      out.push_back(row(r["period_end"].get<std::string>(), r["installment"].get<double>(),
                        r["interest"].get<double>(), r["capital"].get<double>(), r["balance"].get<double>()));
    }
    return out;
  }
  // The closed ordinary runs' rows of the loan, as the schedule's.
  std::vector<std::string> posted(const std::string& loan) {
    const json st = json::parse(run({"statement", "--db", db_, "--loan", loan, "--format", "json"}).out);
    std::vector<std::string> out;
    for (const json& l : st["lines"]) {
      if (!l["closed"].get<bool>() || l["type"] == "C" || !l["event"].is_null()) continue;
      out.push_back(row(l["period_end"].get<std::string>(), l["deduction"].get<double>(), l["interest"].get<double>(),
                        l["capital"].get<double>(), l["balance_after"].get<double>()));
    }
    return out;
  }
  // The rows of periods ending before `end`, or from it on.
  static std::vector<std::string> before(const std::vector<std::string>& rows, const std::string& end) {
    std::vector<std::string> out;
    for (const std::string& r : rows) {
      if (r.substr(0, 10) < end) out.push_back(r);
    }
    return out;
  }
  static std::vector<std::string> from(const std::vector<std::string>& rows, const std::string& end) {
    std::vector<std::string> out;
    for (const std::string& r : rows) {
      if (r.substr(0, 10) >= end) out.push_back(r);
    }
    return out;
  }
};

TEST_P(OfficeYear, EachEventPostsWhatTheScheduleShownAfterItProjects) {
  struct Event {
    const char* loan;
    int period;  // recorded before this period is settled
    std::vector<std::string> args;
    const char* first_end;  // the end of the first period it changes
  };
  const std::vector<Event> events = {
      {"A", 3, {"hold", "--loan", "A", "--period", "M03", "--reason", "unpaid leave"}, "2024-03-31"},
      {"B", 4, {"pay", "--loan", "B", "--amount", "300", "--date", "2024-04-10", "--reduce", "term"}, "2024-04-30"},
      {"C", 5, {"pay", "--loan", "C", "--amount", "300", "--date", "2024-05-10", "--reduce", "installment"},
       "2024-05-31"},
      {"D", 6, {"lend", "--loan", "D", "--amount", "600", "--date", "2024-06-10"}, "2024-06-30"},
      {"E", 7, {"rate", "--params", "R7", "--rate", shortest(4.0 / 12), "--from", "M07"}, "2024-07-31"},
      {"F", 8, {"write-off", "--loan", "F", "--date", "2024-08-10", "--reason", "left"}, "2024-08-31"},
  };
  std::map<std::string, std::vector<std::string>> at_start, after;
  for (const char* l : {"A", "B", "C", "D", "E", "F"}) {
    at_start[l] = schedule(l);
    ASSERT_EQ(at_start[l].size(), 12u) << l;
    EXPECT_EQ(at_start[l].back().substr(0, 10), "2024-12-31") << l;
  }
  for (int n = 1; n <= 13; ++n) {
    for (const Event& e : events) {
      if (e.period != n) continue;
      SCOPED_TRACE(e.args.front());
      // Nothing has changed the loan since the year's start.
      EXPECT_EQ(schedule(e.loan), from(at_start[e.loan], e.first_end));
      std::vector<std::string> args = e.args;
      args.insert(args.begin() + 1, {"--db", db_});
      const Outcome o = run(args);
      ASSERT_EQ(o.status, kDone) << o.err;
      after[e.loan] = schedule(e.loan);
    }
    // The rate change asks for its loans' installments computed anew first.
    if (n == 7) {
      const Outcome early = settle(month(7));
      EXPECT_EQ(early.status, kBadInput);
      EXPECT_NE(early.err.find("(pgdta settle --period 'M07' --type C --loan 'E')"), std::string::npos) << early.err;
      const Outcome recompute = settle(month(7), {"--type", "C", "--loan", "E"});
      ASSERT_EQ(recompute.status, kDone) << recompute.err;
    }
    ASSERT_NO_FATAL_FAILURE(settle_and_close(n));
  }
  for (const Event& e : events) {
    SCOPED_TRACE(e.args.front());
    const std::vector<std::string> rows = posted(e.loan);
    EXPECT_EQ(before(rows, e.first_end), before(at_start[e.loan], e.first_end));
    std::vector<std::string> projected = after[e.loan];
    // The held period is projected as nothing deducted, and nothing posted.
    if (std::string(e.loan) == "A") {
      ASSERT_FALSE(projected.empty());
      EXPECT_EQ(projected.front(), "2024-03-31|0.00|0.00|0.00" + rows.at(1).substr(rows.at(1).rfind('|')));
      projected.erase(projected.begin());
    }
    EXPECT_EQ(from(rows, e.first_end), projected);
  }
  // What each event made of its loan's schedule.
  EXPECT_EQ(after["A"].size(), 11u) << "M03 held, M04 to M13";
  EXPECT_EQ(after["A"].back().substr(0, 10), "2025-01-31");
  EXPECT_LT(after["B"].size(), 9u) << "the same installment ends sooner";
  EXPECT_EQ(after["B"].front().substr(10, 7), at_start["B"].front().substr(10, 7));
  EXPECT_EQ(after["C"].back().substr(0, 10), "2024-12-31");
  EXPECT_LT(std::stod(after["C"].front().substr(11)), std::stod(at_start["C"].front().substr(11)));
  EXPECT_EQ(after["D"].back().substr(0, 10), "2024-12-31");
  EXPECT_GT(std::stod(after["D"].front().substr(11)), std::stod(at_start["D"].front().substr(11)));
  EXPECT_TRUE(after["F"].empty());
  for (const char* l : {"A", "B", "C", "D", "E"}) {
    EXPECT_EQ(after[l].back().substr(after[l].back().rfind('|')), "|0.00") << l;
  }
}

// At the year's end, before and after A's last installment in January: each
// balance is the amount less the capital booked, plus the top-ups, less the
// prepayments and the write-off, in balances and in loans alike.
TEST_P(OfficeYear, BalancesAtTheYearsEndAddUpTheEvents) {
  for (int n = 1; n <= 12; ++n) {
    if (n == 3) {
      ASSERT_EQ(run({"hold", "--db", db_, "--loan", "A", "--period", "M03"}).status, kDone);
    }
    if (n == 4) {
      ASSERT_EQ(run({"pay", "--db", db_, "--loan", "B", "--amount", "300", "--date", "2024-04-10", "--reduce",
                     "term"}).status,
                kDone);
    }
    if (n == 5) {
      ASSERT_EQ(run({"pay", "--db", db_, "--loan", "C", "--amount", "250.50", "--date", "2024-05-10", "--reduce",
                     "installment"}).status,
                kDone);
    }
    if (n == 6) {
      ASSERT_EQ(run({"lend", "--db", db_, "--loan", "D", "--amount", "600", "--date", "2024-06-10"}).status, kDone);
    }
    if (n == 7) {
      ASSERT_EQ(run({"rate", "--db", db_, "--params", "R7", "--rate", shortest(4.0 / 12), "--from", "M07"}).status,
                kDone);
      ASSERT_EQ(settle(month(7), {"--type", "C", "--loan", "E"}).status, kDone);
    }
    if (n == 8) {
      ASSERT_EQ(run({"write-off", "--db", db_, "--loan", "F", "--date", "2024-08-10"}).status, kDone);
    }
    ASSERT_NO_FATAL_FAILURE(settle_and_close(n));
  }
  const auto check = [&](const std::string& as_of) {
    SCOPED_TRACE(as_of);
    const Outcome o = run({"balances", "--db", db_, "--as-of", as_of, "--format", "json"});
    ASSERT_EQ(o.status, kDone) << o.err;
    const json doc = json::parse(o.out);
    const json loans = json::parse(run({"loans", "--db", db_, "--format", "json"}).out);
    ASSERT_EQ(doc["loans"].size(), 6u);
    for (const json& b : doc["loans"]) {
      const std::string l = b["loan"].get<std::string>();
      SCOPED_TRACE(l);
      const auto sum = [&](const std::string& query) {
        return std::llround(std::stod(open().rows(query).front()) * 100);
      };
      const long long capital =
          sum("SELECT COALESCE(sum(T.BOOKED), 0) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID JOIN CPR C ON C.ID = "
              "R.CPR_ID WHERE R.CLOSED = 1 AND T.ROLE = 'K' AND T.N_PRESTAMO = '" + l + "' AND C.F_Fin <= '" +
              as_of + "'");
      const auto events = [&](const char* kinds) {
        return sum("SELECT COALESCE(sum(AMOUNT), 0) FROM EVT WHERE N_PRESTAMO = '" + l + "' AND KIND IN (" + kinds +
                   ") AND F_EVT <= '" + as_of + "'");
      };
      const long long lent = events("'lend'");
      const long long prepaid = events("'pay-term', 'pay-installment'");
      const long long written_off = events("'write-off'");
      EXPECT_EQ(cents(b["capital"]), capital);
      EXPECT_EQ(cents(b["balance"]), 120000 - capital + lent - prepaid - written_off);
      for (const json& m : loans) {
        if (m["loan"] == l) {
          EXPECT_EQ(cents(m["balance"]), cents(b["balance"]));
        }
      }
      if (l == "A") {
        EXPECT_GT(cents(b["balance"]), 0) << "the held installment is January's";
      } else {
        EXPECT_EQ(cents(b["balance"]), 0);
      }
      if (l == "B") {
        EXPECT_EQ(prepaid, 30000);
      }
      if (l == "C") {
        EXPECT_EQ(prepaid, 25050);
      }
      if (l == "D") {
        EXPECT_EQ(lent, 60000);
      }
      if (l == "F") {
        EXPECT_GT(written_off, 0);
      }
    }
  };
  check("2024-12-31");
  ASSERT_NO_FATAL_FAILURE(settle_and_close(13));
  const Outcome o = run({"balances", "--db", db_, "--as-of", "2025-01-31", "--format", "json"});
  ASSERT_EQ(o.status, kDone) << o.err;
  const json paid = json::parse(o.out);
  ASSERT_EQ(paid["loans"].size(), 6u);
  for (const json& b : paid["loans"]) EXPECT_EQ(cents(b["balance"]), 0) << b;
}

PGDTA_ON_BOTH_STORES(OfficeYear);

}  // namespace
}  // namespace pgdta_test
