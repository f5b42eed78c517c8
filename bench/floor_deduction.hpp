#pragma once
// What the module works out for one loan, written in line for the settle
// floors: whether the loan is due, its installment and rate, and the interest
// and capital it posts and books. The SQLite floor and the libpq floor differ
// only in how they read and write the rows around it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "host/runtime.hpp"
#include "ledger/postings.hpp"
#include "store/money.hpp"

namespace floor_bench {

// A parameter record (CMP) with its payment-date control switch.
struct Parameters {
  std::string capital;
  std::string interest;
  double rate = 0.0;
  bool indexed = false;
  bool additional = false;
  double additional_rate = 0.0;
  std::string currency;
  bool date_control = false;
};

// Each currency's values by day.
using Currencies = std::map<std::string, std::map<host::Date, double>, std::less<>>;

// A loan's row as the floors read it; `owed` is its balance.
struct Loan {
  host::Date start = 0;
  std::int64_t term = 0;
  std::int64_t interval = 0;
  double stored_rate = 0.0;
  std::int64_t term_taken = 0;
  host::Date last = 0;
  double stored = 0.0;
  double owed = 0.0;
};

struct Deduction {
  bool due = true;
  bool rewritten = false;
  double installment = 0.0;
  double rate = 0.0;
  double interest = 0.0;  // as posted, unrounded
  double capital = 0.0;
  std::int64_t booked_interest = 0;  // minor units, 2 decimals
  std::int64_t booked_capital = 0;
};

inline std::string_view trimmed(std::string_view s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

inline std::string real_text(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc{} ? std::string(buf, end) : std::string();
}

// The period ends on `end` and lasts `period_days`. `booked_before()` counts
// the loan's closed runs that booked capital; like the program, it is asked
// only when the capital left is within the last installment's rounding.
template <class BookedBefore>
Deduction deduction_of(const Parameters& p, const Loan& loan, host::Date end, double period_days,
                       const Currencies& currencies, BookedBefore booked_before) {
  using store::Money;
  Deduction d;
  if (p.date_control && period_days != static_cast<double>(loan.interval)) {
    const int day = host::day_of_month(end);
    const int extra = host::month_of(end) == 2 && day >= 28 ? 30 - day : 0;
    const double from = loan.last > 0 ? loan.last : loan.start;
    d.due = !(static_cast<double>(end + extra) < from + static_cast<double>(loan.interval));
  }
  if (d.due && loan.stored > 0) {
    d.installment = loan.stored;
    d.rate = loan.stored_rate;
  } else if (d.due) {
    d.rate = p.rate;
    if (p.indexed) {
      if (const auto c = currencies.find(p.currency); c != currencies.end()) {
        if (const auto v = c->second.find(loan.start); v != c->second.end()) d.rate = v->second;
      }
      if (d.rate > 0) {
        const double annual = d.rate / 100.0;
        const double extra = p.additional ? p.additional_rate / 100.0 : 0.0;
        const double a = ((extra + 1.0) * (annual + 1.0) - 1.0) * 100.0;
        d.rate = (std::pow(1.0 + a / 100.0, 1.0 / 12.0) - 1.0) * 100.0;
      }
    }
    if (d.rate > 0) {
      double periods = static_cast<double>(loan.term - loan.term_taken) / static_cast<double>(loan.interval);
      if (!(periods > 0)) periods = 1.0;
      const double factor = std::pow(1 + d.rate / 100, periods);
      d.installment = loan.owed / ((1.0 - 1.0 / factor) / (d.rate / 100));
    }
  }

  d.rewritten = d.installment > 0 && std::isfinite(d.installment) && loan.owed > 0;
  if (!d.rewritten) return d;
  d.interest = (d.rate / 100) * loan.owed;
  d.capital = std::min(d.installment - d.interest, loan.owed);
  // Booked as one amount (app/ledger/postings.hpp): the installment less the
  // booked interest, the residue on the last installment of the term.
  const std::int64_t owed_units = Money::booked(loan.owed, 2).minor_units();
  d.booked_interest = d.interest > 0 ? Money::book(d.interest, 2).minor_units() : 0;
  const std::int64_t booked_installment =
      d.capital > 0 && d.capital == d.installment - d.interest
          ? Money::book(d.installment, 2).minor_units()
          : d.booked_interest + (d.capital > 0 ? Money::book(d.capital, 2).minor_units() : 0);
  d.booked_capital =
      std::clamp<std::int64_t>(booked_installment - d.booked_interest, 0, std::max<std::int64_t>(owed_units, 0));
  if (d.capital > 0) {
    const std::int64_t days = loan.term - loan.term_taken;
    const std::int64_t installments =
        days <= 0 || loan.interval <= 0 ? 1 : (days + loan.interval - 1) / loan.interval;
    const std::int64_t left = owed_units - d.booked_capital;
    if (left > 0 && left <= app::rounding_residue_limit(installments, d.rate) &&
        booked_before() + 1 >= installments) {
      d.booked_capital = owed_units;
    }
  }
  return d;
}

}  // namespace floor_bench
