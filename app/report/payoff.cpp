/*
 * Works out what settles a loan on a given day and writes it as csv, json or a sentence with its
 * reasons. payoff() takes the balance from the last projected row ending by the day, or else from
 * balance_by(), and then passes it to accrued() for the interest of the running period. accrued()
 * works on the closed and projected periods that charges() puts in one list. The results are kept
 * in minor units and turned into Money for display.
 */
#include "report/payoff.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "base/escape.hpp"
#include "host/runtime.hpp"
#include "store/dates.hpp"
#include "store/money.hpp"
#include "tables/csv.hpp"

namespace app {
namespace {

using store::Money;

// The balance the closed runs of periods ending on or before `day` left, as
// the ledger's balance is computed: MONTO less their booked capital, booked.
std::int64_t balance_by(const Schedule& s, host::Date day) {
  // Set when a booking ends after the day, so that s.start cannot serve. With 1000 lent and 100
  // booked in each of January and February, asking for 31 January gives 1000 - 100 = 900; asking
  // after February gives s.start as it is.
  bool later = false;
  double capital = 0;
  for (const ClosedBooking& b : s.booked) {
    if (b.end <= day) {
      capital += b.capital;
    } else {
      later = true;
    }
  }
  // Before a write-off the balance is what the closed runs left.
  if (s.written_off_on && day < *s.written_off_on) later = true;
  return later ? Money::book(s.amount - capital, s.decimals).minor_units() : s.start;
}

// A period of the loan, closed or projected, as the module charges interest in it.
struct Charge {
  host::Date starts_after = 0;
  host::Date end = 0;
  bool charged = false;
  double rate = 0;
  std::int64_t balance = 0;  // the interest is charged on, before the period
  bool projected = false;
};

std::vector<Charge> charges(const Schedule& s) {
  std::vector<Charge> out;
  for (const ClosedPeriod& p : s.closed) out.push_back({p.starts_after, p.end, p.charged, p.rate, p.balance, false});
  // Closed periods go first, then the projected rows, then those beyond: accrued() scans from the
  // front and needs the ends to ascend.
  for (const auto* rows : {&s.rows, &s.beyond}) {
    for (const ScheduleRow& r : *rows) {
      // A row holds the balance after its period, so its capital is added back: 900 left after 100
      // of capital means interest on 1000.
      out.push_back({r.starts_after, r.end, r.charged, r.rate, r.balance + r.capital, true});
    }
  }
  return out;
}

std::optional<AccruedInterest> accrued(const Schedule& s, host::Date day, std::int64_t balance) {
  // Nothing owed or a day before the start means no interest. The balance argument serves this
  // test alone; the sum below uses the period's own balance.
  if (balance <= 0 || (s.starts && day < *s.starts)) return std::nullopt;
  const std::vector<Charge> all = charges(s);
  // Stops at the first charging period that ends after the day. One ending on the day itself is
  // over, so the next is taken, with no days elapsed yet.
  std::size_t k = 0;
  while (k < all.size() && !(all[k].charged && all[k].end > day)) ++k;
  if (k == all.size()) return std::nullopt;
  // One period's interest is charged at the end of each period that charges
  // any, for the days since the last one that did.
  host::Date from = all.front().starts_after;
  // Periods that charge nothing lengthen the stretch: charged to 31 January, not in February,
  // again to 31 March makes 59 days in a common year, 38 of them elapsed by 10 March.
  for (std::size_t j = 0; j < k; ++j) {
    if (all[j].charged) from = all[j].end;
  }
  const Charge& c = all[k];
  // A start inside the stretch shortens the elapsed days but not the whole: the divisor still
  // counts from the last charge.
  const host::Date counted_from = s.starts ? std::max(from, *s.starts - 1) : from;
  AccruedInterest a;
  a.balance = c.balance;
  a.rate = c.rate;
  // At least 1, as it divides below and is the upper bound of the clamp.
  a.days = std::max(1, c.end - from);
  a.elapsed = std::clamp(day - counted_from, 0, a.days);
  a.period_end = c.end;
  a.projected = c.projected;
  const double on = Money::of_minor_units(c.balance, s.decimals).real();
  // 1000.00 at 2 % with 10 of 28 days elapsed gives 1000 × 0.02 × 10 / 28 = 7.142..., so 7.14 at
  // two places. The product is a double before the division, so no fraction is cut off.
  a.interest = Money::book(on * (c.rate / 100.0) * a.elapsed / a.days, s.decimals).minor_units();
  return a;
}

// A rate as a clerk reads it: at most 6 decimals, no trailing zeros.
std::string rate_text(double rate) {
  std::string text = fmt::format("{:.6f}", rate);
  while (text.back() == '0') text.pop_back();
  // 10.000000 is down to "10." by now; the point stopped the loop, so the zero of 10 stays.
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

Payoff payoff(const Schedule& s, host::Date day) {
  Payoff p;
  p.day = day;
  for (const ScheduleRow& r : s.rows) {
    if (r.end > day) break;
    p.amount = r.balance;
    p.after = r.end;
    p.projected = true;
  }
  if (!p.projected) {
    p.amount = balance_by(s, day);
    for (const ClosedBooking& b : s.booked) {
      if (b.end <= day) p.after = b.end;
    }
  }
  p.accrued = accrued(s, day, p.amount);
  return p;
}

std::string render(const Payoff& p, const Schedule& s, Format format) {
  const int d = s.decimals;
  const auto money = [d](std::int64_t minor) { return Money::of_minor_units(minor, d).text(); };
  const auto date = [](const std::optional<host::Date>& day) { return day ? store::iso_date(*day) : std::string(); };
  const std::optional<AccruedInterest>& a = p.accrued;
  switch (format) {
    case Format::csv: {
      std::string out = fmt::format(
          "loan,payoff_date,amount,after_period_end,paid_off_on,interest,total,interest_balance,interest_rate,"
          "interest_days,interest_period_days,interest_period_end\n{},{},{},{},{},{},{},",
          csv::to_cell(s.loan), store::iso_date(p.day), money(p.amount), date(p.after), date(s.paid_off_on),
          money(p.interest()), money(p.total()));
      if (a) {
        out += fmt::format("{},{},{},{},{}", money(a->balance), host::format_real(a->rate), a->elapsed, a->days,
                           store::iso_date(a->period_end));
      } else {
        out += ",,,,";
      }
      return out + "\n";
    }
    case Format::json: {
      using nlohmann::ordered_json;
      const auto day_or_null = [&](const std::optional<host::Date>& day) {
        return day ? ordered_json(store::iso_date(*day)) : ordered_json(nullptr);
      };
      // Arguments are evaluated before the call, so the callers below test `a` themselves before
      // reading through it.
      const auto or_null = [&](auto value) { return a ? ordered_json(value) : ordered_json(nullptr); };
      const ordered_json out{
          {"loan", s.loan},
          {"payoff_date", store::iso_date(p.day)},
          {"amount", Money::of_minor_units(p.amount, d).real()},
          {"after_period_end", day_or_null(p.after)},
          {"paid_off_on", day_or_null(s.paid_off_on)},
          {"interest", Money::of_minor_units(p.interest(), d).real()},
          {"total", Money::of_minor_units(p.total(), d).real()},
          {"interest_balance", or_null(a ? Money::of_minor_units(a->balance, d).real() : 0.0)},
          {"interest_rate", or_null(a ? a->rate : 0.0)},
          {"interest_days", or_null(a ? a->elapsed : 0)},
          {"interest_period_days", or_null(a ? a->days : 0)},
          {"interest_period_end", a ? day_or_null(a->period_end) : ordered_json(nullptr)}};
      return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
    }
    case Format::table:
    default:
      break;
  }
  std::string why;
  if (s.starts && p.day < *s.starts && !p.after) {
    why = fmt::format("it starts on {}, and nothing of it is deducted before", store::iso_date(*s.starts));
  } else if (p.after) {
    why = fmt::format("its balance after the period ending {}{}", store::iso_date(*p.after),
                      p.projected ? ", as projected" : "");
  } else {
    why = "nothing of it was deducted by then";
  }
  if (a) why += fmt::format(", {}, and interest {}", money(p.amount), money(a->interest));
  std::string out =
      fmt::format("Loan {} is settled on {} by {}: {}\n", escaped(s.loan), store::iso_date(p.day), money(p.total()), why);
  if (a) {
    out += fmt::format("Interest {} = {} × {} % × {}/{} days of the period ending {}{}\n", money(a->interest),
                       money(a->balance), rate_text(a->rate), a->elapsed, a->days, store::iso_date(a->period_end),
                       a->projected ? ", as projected" : "");
  }
  if (s.paid_off_on) {
    out += fmt::format("It was paid off by the period ending {}.\n", store::iso_date(*s.paid_off_on));
  }
  return out;
}

}  // namespace app
