/*
 * Works out how much may be deducted per employee and splits it over that employee's loans.
 * period_limits builds the limits from DEDUCTIBLE and the command line, share_out turns one limit
 * and the loans' claims into amounts deducted, and worth_a_shortfall_row and ShortfallWriter deal
 * with the difference. ArrearsReader closes the circle: interest left short by closed runs comes
 * back as the arrears claimed in a later run.
 */
#include "ledger/short_pay.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "base/exit_status.hpp"
#include "host/text.hpp"
#include "ledger/arrears.hpp"
#include "ledger/bounds.hpp"
#include "ledger/payroll.hpp"
#include "store/run_state.hpp"

namespace app {
namespace {

using store::Money;
using store::Stmt;

// The ending added to the message holds only if callers refuse before a settlement is written.
[[noreturn]] void refuse(const std::string& what) { throw Failure(Exit::bad_input, what + "; nothing was settled"); }

// `given` is the whole argument, used in messages; `text` is the part after the equals sign.
Money limit_amount(const std::string& given, const std::string& text, int decimals) {
  // strtod sets errno on a range error but never clears it, so an old value would look like a
  // failure here.
  errno = 0;
  char* end = nullptr;
  const double amount = std::strtod(text.c_str(), &end);
  // The end pointer must reach the end of the text, so 250.00x is refused. Empty text needs its
  // own test: nothing is read, and the pointer is at the end all the same.
  if (text.empty() || end != text.c_str() + text.size() || errno != 0) {
    refuse(fmt::format("--limit {}: '{}' is not a number (as 250.00)", given, text));
  }
  if (const auto what = out_of_bounds(amount, Quantity::amount)) refuse(fmt::format("--limit {}: {}", given, *what));
  if (amount < 0) refuse(fmt::format("--limit {}: a limit must not be below 0", given));
  // Refused instead of rounded: with 2 decimals, 250.005 is an error and 250.5 is accepted.
  if (!store::is_booked(amount, decimals)) {
    refuse(fmt::format("--limit {}: {} has more decimals than the {} that money is booked to", given, text, decimals));
  }
  return Money::book(amount, decimals);
}

}  // namespace

// An employee missing from the result has no limit, which is different from a limit of 0.
Limits period_limits(store::Database& db, const std::string& period, const std::string& payroll,
                     const Selection& selection, const std::vector<std::string>& given, int decimals,
                     bool recompute_run) {
  Limits limits;
  if (recompute_run) {
    if (!given.empty()) refuse(fmt::format("--limit {}: a run of type C deducts nothing", given.front()));
    return limits;
  }
  // The loans of the employee in the payroll: how many, and how many of
  // them are selected.
  Stmt loans = db.prepare(fmt::format(
      "SELECT count(*), COALESCE(sum(CASE WHEN {} THEN 1 ELSE 0 END), 0) FROM MSP WHERE EMPLEADO IN {} "
      "AND {} = ?5",
      selected_loans(db, selection), db.text_list(4), loan_payroll("MSP")));
  // Returns the employee's loans in the payroll and how many of them are selected. An aggregate
  // without GROUP BY yields one row even when nothing matches, so step is not tested. The reset
  // lets the same statement be bound again for the next employee.
  const auto loans_of = [&](const std::string& employee) {
    bind_selection(loans, selection);
    loans.bind(4, nlohmann::json::array({employee}).dump()).bind(5, payroll);
    loans.step();
    const std::pair<std::int64_t, std::int64_t> n{loans.integer(0), loans.integer(1)};
    loans.reset();
    return n;
  };

  Stmt rows = db.prepare("SELECT rtrim(EMPLEADO), AMOUNT FROM DEDUCTIBLE WHERE CPR_ID = ?1 ORDER BY EMPLEADO");
  rows.bind(1, period);
  while (rows.step()) {
    // A row of an employee without loans settled here limits nothing.
    const auto [all, selected] = loans_of(rows.text(0));
    if (selected == 0) continue;
    const Money amount = Money::booked(rows.real(1), decimals);
    // The limit covers the loans together. With 300 for three loans settled in two separate runs,
    // each run could otherwise take the full 300.
    if (selected < all) {
      refuse(fmt::format("DEDUCTIBLE limits employee '{}' to {} in period '{}', for all {} of the employee's loans "
                         "of payroll type '{}', and only {} of them are selected: settle them together "
                         "(--employee {})",
                         rows.text(0), amount.text(), period, all, payroll, selected, rows.text(0)));
    }
    limits.emplace(rows.text(0), Limit{amount, false, amount});
  }

  // Kept apart from `limits`, which already holds the table's employees: overriding a DEDUCTIBLE
  // row is allowed, naming an employee twice is not.
  std::set<std::string, std::less<>> seen;
  for (const std::string& g : given) {
    // Splits at the first equals sign and trims the name's trailing blanks, so 'E1 =5' and 'E1=6'
    // are the same employee given twice. 'E1=' gets past this test and fails as an empty number.
    const auto eq = g.find('=');
    if (eq == std::string::npos || eq == 0) refuse(fmt::format("--limit {} is not EMPLOYEE=AMOUNT", g));
    const std::string employee(host::rtrim(g.substr(0, eq)));
    const Money amount = limit_amount(g, g.substr(eq + 1), decimals);
    if (!seen.insert(employee).second) refuse(fmt::format("--limit {}: employee '{}' is given twice", g, employee));
    const auto [all, selected] = loans_of(employee);
    if (all == 0) {
      refuse(fmt::format("--limit {}: employee '{}' has no loan of payroll type '{}', that of period '{}'", g,
                         employee, payroll, period));
    }
    if (selected == 0) refuse(fmt::format("--limit {}: no loan of employee '{}' is selected", g, employee));
    if (selected < all) {
      refuse(fmt::format("--limit {}: the limit is of all {} of employee '{}''s loans of payroll type '{}', and only "
                         "{} of them are selected: settle them together (--employee {})",
                         g, all, employee, payroll, selected, employee));
    }
    const auto it = limits.find(employee);
    // The table's amount is carried over, so the new entry still shows what it replaced.
    const std::optional<Money> table = it != limits.end() ? it->second.table : std::nullopt;
    limits.insert_or_assign(employee, Limit{amount, true, table});
  }
  return limits;
}

// Arrears of all loans come first, then interest and capital loan by loan. With a limit of 100,
// arrears of 10 and 20 leave 70; the first loan's interest of 30 and capital of 50 take 30 and 40,
// and the second loan gets nothing more.
std::vector<Deducted> share_out(const std::optional<Money>& limit, const std::vector<Claims>& claims) {
  std::vector<Deducted> out;
  out.reserve(claims.size());
  if (!limit) {
    out.assign(claims.begin(), claims.end());
    return out;
  }
  Money left = *limit;
  const auto take = [&left](const Money& claim) {
    // A negative claim counts as 0, so it cannot raise what is left for the others. The max also
    // keeps the upper bound from falling below the lower one, which std::clamp requires.
    const Money taken = std::clamp(left, Money::zero(claim.decimals()), std::max(claim, Money::zero(claim.decimals())));
    left -= taken;
    return taken;
  };
  for (const Claims& c : claims) out.push_back({take(c.arrears), Money::zero(c.arrears.decimals()),
                                                Money::zero(c.arrears.decimals())});
  for (std::size_t i = 0; i < claims.size(); ++i) {
    out[i].interest = take(claims[i].interest);
    out[i].capital = take(claims[i].capital);
  }
  return out;
}

// Arrears due are enough for a row even when paid in full, because the row is then the record of
// their recovery.
bool worth_a_shortfall_row(const Claims& due, const Deducted& deducted) {
  return due.arrears > Money::zero(due.arrears.decimals()) || deducted.interest < due.interest ||
         deducted.capital < due.capital;
}

ShortfallWriter::ShortfallWriter(store::Database& db, std::int64_t run)
    : rows_(db.writer("SHORTFALL", {"RUN_ID", "N_PRESTAMO", "ARREARS", "INTERES", "CAPITAL", "ARREARS_SHORT",
                                    "INTERES_SHORT", "CAPITAL_SHORT"})),
      run_(run) {}

// The values must follow the column order given in the constructor. The short columns are due less
// deducted: interest of 30 with 12 deducted stores 18.
void ShortfallWriter::write(const std::string& loan, const Claims& due, const Deducted& deducted) {
  rows_->integer(run_)
      .text(loan)
      .real(due.arrears.real())
      .real(due.interest.real())
      .real(due.capital.real())
      .real((due.arrears - deducted.arrears).real())
      .real((due.interest - deducted.interest).real())
      .real((due.capital - deducted.capital).real())
      .end_row();
}

// Asks once whether closed runs left interest short, which spares owed a query per loan when none
// did. The answer is not refreshed, so a run closed after construction may go unnoticed.
ArrearsReader::ArrearsReader(store::Database& db, int decimals)
    : owed_(db.prepare(fmt::format("SELECT {}", arrears_of("?1")))), decimals_(decimals) {
  Stmt any = db.prepare(fmt::format(
      "SELECT 1 FROM SHORTFALL S JOIN RUN R ON R.ID = S.RUN_ID WHERE {} AND S.INTERES_SHORT > 0 LIMIT 1",
      store::closed_run("R")));
  any_ = any.step();
}

Money ArrearsReader::owed(const std::string& loan) {
  if (!any_) return Money::zero(decimals_);
  owed_.bind(1, loan);
  const Money owed = owed_.step() ? Money::booked(owed_.real(0), decimals_) : Money::zero(decimals_);
  owed_.reset();
  // A total below zero is reported as nothing owed, so it never reaches the claims as a negative
  // amount.
  return std::max(owed, Money::zero(decimals_));
}

}  // namespace app
