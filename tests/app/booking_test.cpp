// How a deduction is booked and shown: one amount, the same every period but
// the last, the rounding residue on the last installment of the term; every
// report showing what is deducted; the decimals fixed once a run is booked.
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;
using nlohmann::json;

std::int64_t cents(const json& v) { return std::llround(v.get<double>() * 100); }

// The last day of the month `i` months after January 2024.
std::string month_end(int i) {
  const int year = 2024 + i / 12;
  const int month = i % 12 + 1;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const int day = month == 2 && leap ? 29 : kDays[month - 1];
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

// The annuity installment at `rate` percent per period.
double annuity(double amount, double rate, double installments) {
  return rate > 0 ? amount * rate / 100 / (1 - std::pow(1 + rate / 100, -installments)) : amount / installments;
}
std::int64_t annuity_cents(double amount, double rate, double installments) {
  return std::llround(annuity(amount, rate, installments) * 100);
}

std::string loan_row(const std::string& loan, const std::string& cmp, const std::string& amount, int plazo,
                     const std::string& rate, const std::string& cuota, const std::string& last = "NULL") {
  return "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
         "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('" + loan + "', 'E', '" + cmp + "', " + amount + ", '2024-01-01', " +
         std::to_string(plazo) + ", 30, " + rate + ", 0, " + last + ", " + cuota + ", 'M');";
}

// A loan's deductions as the ledger booked them, run by run.
struct Booked {
  std::int64_t run;
  std::int64_t interest;  // cents
  std::int64_t capital;
  std::int64_t deduction;  // the postings' booked amounts together
  std::int64_t balance;    // before the run
};

class Booking : public App {
 protected:
  // Months after the fixture's P1 (January 2024): M01 is February.
  void add_months(int count) {
    std::string rows;
    for (int i = 1; i <= count; ++i) rows += "INSERT INTO CPR VALUES ('" + month(i) + "', 'M', '" + month_end(i) + "');";
    sql(rows);
  }
  static std::string month(int i) { return i == 0 ? "P1" : "M" + std::to_string(100 + i).substr(1); }

  int run_close(const std::string& period) {
    const Outcome c = run({"close", "--db", db_, "--period", period});
    EXPECT_EQ(c.status, kDone) << c.err;
    return c.status;
  }
  void settle_and_close(const std::string& period) {
    const Outcome s = settle(period);
    ASSERT_EQ(s.status, kDone) << period << ": " << s.err;
    const Outcome c = run({"close", "--db", db_, "--period", period});
    ASSERT_EQ(c.status, kDone) << period << ": " << c.err;
  }

  json schedule(const std::string& loan) {
    const Outcome o = run({"schedule", "--db", db_, "--loan", loan, "--format", "json"});
    EXPECT_EQ(o.status, kDone) << o.err;
    return o.status == kDone ? json::parse(o.out) : json::array();
  }

  // Every loan's booked runs, in the order they were settled.
  std::map<std::string, std::vector<Booked>> ledger() {
    std::map<std::string, std::vector<Booked>> out;
    for (const std::string& row : open().rows(
             "SELECT rtrim(R.N_PRESTAMO), R.RUN_ID, CAST(round(R.INTERES * 100) AS INTEGER), "
             "CAST(round(R.CAPITAL * 100) AS INTEGER), CAST(round((SELECT sum(T.BOOKED) FROM TAB_N T "
             "WHERE T.RUN_ID = R.RUN_ID AND T.N_PRESTAMO = R.N_PRESTAMO) * 100) AS INTEGER), "
             "CAST(round(R.BALANCE * 100) AS INTEGER) FROM RESULT R WHERE EXISTS (SELECT 1 FROM TAB_N T "
             "WHERE T.RUN_ID = R.RUN_ID AND T.N_PRESTAMO = R.N_PRESTAMO) ORDER BY R.N_PRESTAMO, R.RUN_ID")) {
      std::istringstream cells(row);
      std::string loan;
      std::getline(cells, loan, '|');
      Booked b{};
      char bar = 0;
      cells >> b.run >> bar >> b.interest >> bar >> b.capital >> bar >> b.deduction >> bar >> b.balance;
      out[loan].push_back(b);
    }
    return out;
  }
};

// A loan of 4000 at 1.5 % a month, 360 days by 30. Twelve equal
// deductions and the twelfth ends the loan at 0: no cent falls in the next
// year. The count of installments booked is the ledger's: settling the last
// period again, and reopening it, end the loan the same way.
TEST_P(Booking, TwelveEqualDeductionsAndNothingAfterTheTerm) {
  add_months(12);
  sql("UPDATE CMP SET TASA = 1.5;" + loan_row("L", "FIX", "4000", 360, "0", "0"));
  const json projected = schedule("L");
  for (int i = 0; i < 11; ++i) settle_and_close(month(i));
  ASSERT_EQ(settle(month(11)).status, kDone);
  settle_and_close(month(11));  // replaces the open run
  ASSERT_EQ(run({"reopen", "--db", db_, "--period", month(11)}).status, kDone);
  settle_and_close(month(11));
  const Outcome after = settle(month(12), {"--format", "json"});
  ASSERT_EQ(after.status, kDone) << after.err;
  const json thirteenth = json::parse(after.out)["loans"][0];
  EXPECT_EQ(thirteenth["status"], "paid off");
  EXPECT_EQ(cents(thirteenth["deduction"]), 0);

  const std::vector<Booked> runs = ledger()["L"];
  ASSERT_EQ(runs.size(), 12u);
  std::int64_t capital = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].interest + runs[i].capital, runs[i].deduction);
    if (i + 1 < runs.size()) {
      EXPECT_EQ(runs[i].deduction, annuity_cents(4000, 1.5, 12));
    }
    capital += runs[i].capital;
  }
  EXPECT_EQ(capital, 400000);
  EXPECT_EQ(runs.back().capital, runs.back().balance) << "the twelfth takes what is left";
  // The projection made before the first settle is what settling gave.
  ASSERT_EQ(projected.size(), runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(cents(projected[i]["interest"]), runs[i].interest) << i;
    EXPECT_EQ(cents(projected[i]["capital"]), runs[i].capital) << i;
  }
}

// 200 000 at 0.5 % a month over 360 months: 1 199.10 in months 1 to 359,
// paid off by month 360; the total interest within a unit of the figure of
// the unrounded schedule (231 676.38) plus what rounding left for the last.
// And loans long enough that the residue exceeds one cent per installment
// (the annuity booked down by almost half a cent, grown at the rate) still
// end within their term.
TEST_P(Booking, LongTermsEndWithinTheirTerm) {
  struct Case {
    const char* loan;
    double amount;
    double rate;
    int installments;
    bool beyond_a_cent_each;  // the residue is more than a cent per installment
  };
  const Case cases[] = {
      {"MORTGAGE", 200000, 0.5, 360, false},
      {"L120", 50000, 2.0, 120, true},
      {"L180", 10000, 1.5, 180, true},
  };
  std::string records;
  for (const Case& c : cases) {
    const std::string cmp = std::string("C") + c.loan;
    records += "INSERT INTO CMP VALUES ('" + cmp + "', 'K', 'I', " + std::to_string(c.rate) + ", 'Fija', '', 0, '');" +
               loan_row(c.loan, cmp, std::to_string(c.amount), 30 * c.installments, "0", "0");
  }
  sql(records);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loan);
    const std::int64_t installment = annuity_cents(c.amount, c.rate, c.installments);
    const json rows = schedule(c.loan);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.installments));
    std::int64_t interest = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
      EXPECT_EQ(cents(rows[i]["installment"]), installment) << i;
      interest += cents(rows[i]["interest"]);
    }
    const json& last = rows.back();
    EXPECT_EQ(cents(last["balance"]), 0);
    interest += cents(last["interest"]);
    const std::int64_t residue = cents(last["installment"]) - installment;
    EXPECT_GT(residue, 0);
    EXPECT_EQ(residue > c.installments, c.beyond_a_cent_each) << residue;
    if (std::string(c.loan) == "MORTGAGE") {
      EXPECT_EQ(installment, 119910);
      // Booked, the 360 installments pay 360 x 0.00105 = 0.38 less than the
      // unrounded ones, and the residue makes up for it.
      EXPECT_NEAR(static_cast<double>(interest - 23167638), static_cast<double>(residue - 38), 1.0);
    }
  }
}

// A few hundred random loans (a fixed seed), settled and closed month by
// month: computed installments and stored ones at or above the annuity, whole
// and fractional terms (100 days by 30 is 4 installments). None deducts after
// its term; each ends at exactly 0; interest + capital is the deduction, the
// same every period but the last; nothing follows the deduction that ends a
// loan. Stored installments below the annuity deduct after their term, until
// paid. A projection made first is what the settles gave.
TEST_P(Booking, RandomLoansEndAtZeroWithinTheirTerm) {
  enum class Kind { computed, stored, short_stored };
  struct Generated {
    std::string loan;
    Kind kind;
    int term;  // installments
  };
  std::mt19937_64 random(16);
  const auto uniform = [&random](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  const auto whole = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<Generated> loans;
  std::string records;
  for (int i = 0; i < 300; ++i) {
    const std::string loan = "R" + std::to_string(1000 + i);
    const std::int64_t amount = whole(10000, 10000000);  // cents
    const double rate = whole(0, 9) == 0 ? 0.0 : std::round(uniform(0.1, 3.0) * 100) / 100;
    const int term = whole(1, 36);
    const int plazo = term * 30 - (whole(0, 2) == 0 ? whole(1, 29) : 0);
    const double balance = static_cast<double>(amount) / 100;
    const Kind kind = rate == 0 ? Kind::stored : whole(0, 9) < 5 ? Kind::computed : whole(0, 3) > 0 ? Kind::stored
                                                                                                  : Kind::short_stored;
    std::int64_t stored = 0;  // cents
    if (kind == Kind::stored) {
      stored = static_cast<std::int64_t>(std::ceil(annuity(balance, rate, plazo / 30.0) * 100 * uniform(1.0, 1.05)));
    }
    // Below the annuity over the whole installments of the term, which pays
    // a fractional term off too.
    if (kind == Kind::short_stored) {
      stored = static_cast<std::int64_t>(annuity(balance, rate, term) * 100 * uniform(0.9, 0.97));
      stored = std::max<std::int64_t>(stored, static_cast<std::int64_t>(balance * rate * 1.3) + 1);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%.2f", rate);
    const std::string rate_text = text;
    const std::string amount_text = std::to_string(amount / 100) + "." + std::to_string(100 + amount % 100).substr(1);
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(stored / 100),
                  static_cast<long long>(stored % 100));
    records += "INSERT INTO CMP VALUES ('C" + loan + "', 'K', 'I', " + rate_text + ", 'Fija', '', 0, '');" +
               loan_row(loan, "C" + loan, amount_text, plazo, kind == Kind::computed ? "0" : rate_text,
                        kind == Kind::computed ? "0" : text);
    loans.push_back({loan, kind, term});
  }
  const int months = 90;
  add_months(months);
  sql(records);

  std::map<std::string, json> projected;
  for (std::size_t i = 0; i < loans.size(); i += 15) projected[loans[i].loan] = schedule(loans[i].loan);

  int settled = 0;
  for (; settled <= months; ++settled) {
    if (open().rows("SELECT count(*) FROM MSP WHERE MONTO > COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T "
                    "JOIN RUN R ON R.ID = T.RUN_ID WHERE R.CLOSED = 1 AND T.ROLE = 'K' AND T.N_PRESTAMO = "
                    "MSP.N_PRESTAMO), 0) + 0.001") == std::vector<std::string>{"0"}) {
      break;
    }
    settle_and_close(month(settled));
    if (HasFatalFailure()) return;
  }
  ASSERT_LE(settled, months) << "loans still owed after every month";

  std::map<std::string, std::vector<Booked>> booked = ledger();
  Db db = open();
  EXPECT_EQ(db.rows("SELECT rtrim(N_PRESTAMO) FROM MSP WHERE abs(MONTO - COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T "
                    "WHERE T.ROLE = 'K' AND T.N_PRESTAMO = MSP.N_PRESTAMO), 0)) > 0.001"),
            std::vector<std::string>{})
      << "loans whose booked capital is not their amount";
  int after_term = 0;
  for (const Generated& g : loans) {
    SCOPED_TRACE(g.loan);
    const std::vector<Booked>& runs = booked[g.loan];
    ASSERT_FALSE(runs.empty());
    if (g.kind == Kind::short_stored) {
      EXPECT_GT(runs.size(), static_cast<std::size_t>(g.term)) << "a stored installment below the annuity";
      after_term += runs.size() > static_cast<std::size_t>(g.term) ? 1 : 0;
    } else {
      EXPECT_LE(runs.size(), static_cast<std::size_t>(g.term));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].interest + runs[i].capital, runs[i].deduction) << i;
      EXPECT_GT(runs[i].balance, 0) << i;
      if (i + 1 < runs.size()) {
        EXPECT_EQ(runs[i].deduction, runs.front().deduction) << i;
      }
    }
    EXPECT_EQ(runs.back().capital, runs.back().balance);
    if (const auto p = projected.find(g.loan); p != projected.end()) {
      const json& rows = p->second;
      ASSERT_EQ(rows.size(), runs.size());
      for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(cents(rows[i]["interest"]), runs[i].interest) << i;
        EXPECT_EQ(cents(rows[i]["capital"]), runs[i].capital) << i;
      }
    }
  }
  EXPECT_GT(after_term, 10);
}

// The words of each line of a table from its heading to its TOTAL row.
std::vector<std::vector<std::string>> table_lines(const std::string& text, const std::string& heading) {
  std::vector<std::vector<std::string>> out;
  std::istringstream lines(text.substr(text.find(heading)));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    out.push_back(w);
    if (w.front() == "TOTAL") break;
  }
  return out;
}

std::int64_t text_cents(const std::string& amount) { return std::llround(std::stod(amount) * 100); }

// Every report shows what is deducted: the deduction where something is, 0
// where nothing is, a paid-off loan not due; the loan's installment and rate
// under names of their own; totals of the rows they total.
TEST_P(Booking, ReportsSayWhatIsDeducted) {
  sql("INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29');"
      "INSERT INTO SETTING VALUES ('Msp:CtlPag', '', 'S');" +
      loan_row("A", "FIX", "100", 360, "2", "150") +  // paid off in P1
      loan_row("B", "FIX", "1000", 360, "2.5", "100") +
      loan_row("Z", "FIX", "0", 360, "2", "600") +  // nothing owed from the start
      // deducted every 60 days, last on 15 January: not due in P1 or P2
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
      "F_ULT_DSCTO, CUOTA, TNM_ID) VALUES ('N', 'E', 'FIX', 3000, '2023-11-15', 720, 60, 1.5, 0, '2024-01-15', "
      "275.04, 'M');");
  settle_and_close("P1");

  const Outcome j = settle("P2", {"--format", "json"});
  ASSERT_EQ(j.status, kDone) << j.err;
  const json report = json::parse(j.out);
  std::map<std::string, json> rows;
  std::int64_t deducted = 0;
  std::size_t due = 0;
  for (const json& r : report["loans"]) {
    SCOPED_TRACE(r.dump());
    EXPECT_FALSE(r.contains("installment"));
    EXPECT_EQ(cents(r["deduction"]), cents(r["interest"]) + cents(r["capital"]));
    deducted += cents(r["deduction"]);
    if (r["due"] == true) ++due;
    rows[r["loan"]] = r;
  }
  for (const auto& [loan, computed] : {std::pair{"A", 15000}, std::pair{"Z", 60000}}) {
    EXPECT_EQ(rows[loan]["status"], "paid off");
    EXPECT_EQ(rows[loan]["due"], false) << loan;
    EXPECT_EQ(cents(rows[loan]["deduction"]), 0) << loan;
    EXPECT_EQ(cents(rows[loan]["computed_installment"]), computed) << loan;
  }
  EXPECT_EQ(rows["N"]["status"], "not due");
  EXPECT_EQ(cents(rows["N"]["deduction"]), 0);
  EXPECT_EQ(cents(rows["N"]["computed_installment"]), 27504);
  EXPECT_EQ(cents(rows["B"]["deduction"]), 10000);
  EXPECT_EQ(rows["B"]["rate"], 2.5);
  EXPECT_EQ(report["totals"]["due"], due);
  EXPECT_EQ(due, 1u);
  EXPECT_EQ(cents(report["totals"]["deduction"]), deducted);

  const Outcome csv = settle("P2", {"--format", "csv"});
  ASSERT_EQ(csv.status, kDone) << csv.err;
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "run,period,employee,loan,due,deduction,interest,capital,balance,computed_installment,rate,paid,status,"
            "arrears,short");
  EXPECT_NE(csv.out.find(",P2,E,A,0,0.00,0.00,0.00,0.00,150.00,2,,paid off,0.00,0.00\n"), std::string::npos) << csv.out;

  const Outcome table = settle("P2");
  ASSERT_EQ(table.status, kDone) << table.err;
  const auto lines = table_lines(table.out, "EMPLOYEE");
  EXPECT_NE(table.out.find(" DEDUCTION "), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(" CUOTA (MSP) "), std::string::npos) << table.out;
  std::size_t yes = 0;
  std::int64_t column = 0;
  for (const auto& w : lines) {
    if (w.front() == "TOTAL") {
      // TOTAL, n, loans, due, deduction, interest, capital
      ASSERT_EQ(w.size(), 7u);
      EXPECT_EQ(w[3], std::to_string(yes)) << table.out;
      EXPECT_EQ(text_cents(w[4]), column) << table.out;
      EXPECT_EQ(text_cents(w[4]), text_cents(w[5]) + text_cents(w[6])) << table.out;
    } else {
      if (w[2] == "yes") ++yes;
      column += text_cents(w[3]);
      if (w[1] == "N" || w[1] == "A") {
        EXPECT_EQ(w[3], "0.00") << table.out;
      }
    }
  }
  EXPECT_EQ(yes, 1u) << table.out;

  ASSERT_EQ(run_close("P2"), kDone);
  const Outcome standing = run({"loans", "--db", db_, "--format", "json"});
  ASSERT_EQ(standing.status, kDone) << standing.err;
  std::map<std::string, json> loans;
  for (const json& l : json::parse(standing.out)) {
    EXPECT_FALSE(l.contains("installment")) << l;
    loans[l["loan"]] = l;
  }
  EXPECT_EQ(cents(loans["A"]["last_deducted"]), 10200);  // 2.00 of interest and the 100 it owed, in P1
  EXPECT_EQ(cents(loans["A"]["computed_installment"]), 15000);
  EXPECT_EQ(cents(loans["B"]["last_deducted"]), 10000);
  EXPECT_EQ(cents(loans["N"]["last_deducted"]), 0);
  EXPECT_EQ(cents(loans["N"]["computed_installment"]), 27504);
  const Outcome loans_table = run({"loans", "--db", db_});
  std::int64_t last = 0;
  for (const auto& w : table_lines(loans_table.out, "EMPLOYEE")) {
    if (w.front() == "TOTAL") {
      ASSERT_EQ(w.size(), 6u) << loans_table.out;
      EXPECT_EQ(text_cents(w[5]), last) << loans_table.out;
    } else {
      last += text_cents(w[4]);
    }
  }

  const Outcome st = run({"statement", "--db", db_, "--loan", "B", "--format", "json"});
  ASSERT_EQ(st.status, kDone) << st.err;
  const json statement = json::parse(st.out);
  ASSERT_EQ(statement["lines"].size(), 2u);
  for (const json& l : statement["lines"]) {
    EXPECT_EQ(cents(l["deduction"]), cents(l["interest"]) + cents(l["capital"])) << l;
  }
  EXPECT_EQ(cents(statement["lines"][1]["deduction"]), cents(loans["B"]["last_deducted"]));
  const Outcome st_table = run({"statement", "--db", db_, "--loan", "B"});
  const auto st_lines = table_lines(st_table.out, "RUN");
  ASSERT_EQ(st_lines.size(), 3u) << st_table.out;
  // TOTAL, n, runs, deduction, interest, capital
  EXPECT_EQ(text_cents(st_lines[2][3]), text_cents(st_lines[0][5]) + text_cents(st_lines[1][5])) << st_table.out;
}

// Once a run with postings is booked, the decimals cannot change: check,
// settle and the reports refuse another setting, naming it, its value and
// the runs booked otherwise, and nothing changes. Runs without DECIMALS (from
// before it was kept) count as booked with the setting; a run with no
// postings books nothing.
TEST_P(Booking, DecimalsStayAsTheRunsWereBooked) {
  add_months(2);
  sql("INSERT INTO SETTING VALUES ('pgdta:Decimals', '', '3');" + loan_row("L", "FIX", "100", 90, "0", "0"));
  settle_and_close(month(0));
  settle_and_close(month(1));
  EXPECT_EQ(open().rows("SELECT ID, DECIMALS FROM RUN ORDER BY ID"), (std::vector<std::string>{"1|3", "2|3"}));
  ASSERT_EQ(settle(month(2), {"--type", "C"}).status, kDone);

  struct Setting {
    const char* sql;
    const char* shown;
  };
  for (const Setting& setting : {Setting{"UPDATE SETTING SET VALUE = '2'", "VALUE = '2' books money to 2 decimals"},
                                 Setting{"DELETE FROM SETTING", "VALUE = (not set) books money to 2 decimals"}}) {
    SCOPED_TRACE(setting.sql);
    sql(setting.sql);
    const std::string before = open().dump();
    const std::string named = "run 1 of period 'P1' with 3, run 2 of period 'M01' with 3)";
    const Outcome check = run({"check", "--db", db_});
    EXPECT_EQ(check.status, kBadInput);
    EXPECT_NE(check.out.find(std::string("SETTING 'pgdta:Decimals': ") + setting.shown), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find(named), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("set it back to 3"), std::string::npos) << check.out;
    const Outcome s = settle(month(2));
    EXPECT_EQ(s.status, kBadInput);
    EXPECT_NE(s.err.find(named), std::string::npos) << s.err;
    for (const std::vector<std::string>& report :
         {std::vector<std::string>{"loans"}, {"statement", "--loan", "L"}, {"schedule", "--loan", "L"}}) {
      std::vector<std::string> args = report;
      args.insert(args.begin() + 1, {"--db", db_});
      const Outcome o = run(args);
      EXPECT_EQ(o.status, kBadInput) << report.front();
      EXPECT_NE(o.err.find("set it back to 3"), std::string::npos) << o.err;
    }
    EXPECT_EQ(open().dump(), before);
    sql("DELETE FROM SETTING; INSERT INTO SETTING VALUES ('pgdta:Decimals', '', '3')");
  }
  // Set back: the loan ends at exactly its amount, to the thousandth.
  settle_and_close(month(2));
  EXPECT_EQ(open().rows("SELECT CAST(round(sum(BOOKED) * 1000) AS INTEGER) FROM TAB_N WHERE ROLE = 'K'"),
            std::vector<std::string>{"100000"});
  // Runs from before RUN.DECIMALS are taken as booked with the setting.
  sql("UPDATE RUN SET DECIMALS = NULL; UPDATE SETTING SET VALUE = '2'");
  EXPECT_EQ(run({"check", "--db", db_}).status, kDone);
}

PGDTA_ON_BOTH_STORES(Booking);

}  // namespace
