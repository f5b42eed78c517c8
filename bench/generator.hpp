#pragma once
// A payroll database of many loans, for timing a settlement.
#include <cstdint>
#include <string>

namespace bench {

inline constexpr const char* kPeriod = "2024-02-15";

// Closed periods a database can be generated with: the capital each posts
// (a two-hundredth of the amount) leaves every loan a balance up to then.
inline constexpr int kMaxHistory = 192;

// Where the rates of the loans come from.
enum class Rates {
  mixed,     // stored installments, and installments computed at fixed and at indexed rates
  fixed,     // every installment computed at a fixed rate
  currency,  // every installment computed at a rate indexed on a currency
};

struct Shape {
  std::int64_t loans = 100000;
  Rates rates = Rates::mixed;
  int years = 1;    // of daily currency values, up to 31 December before the first closed period
  int history = 1;  // closed 15-day periods before kPeriod, the last ending on 31 January 2024
};

// Creates the database at `where` afresh (a file, or a server schema whose
// tables are dropped): `shape.loans` loans, each started on a day of the
// currency history (the loans in turn over its days), `shape.history`
// closed periods before the period kPeriod, and kPeriod with the
// payment-date control on. With Rates::mixed a quarter of the loans have a
// stored installment, half an installment computed at a fixed rate and a
// quarter one at a rate indexed on a currency (USD, then EUR); the other
// shapes are the same loans with every rate fixed, or every rate indexed.
//
// The closed periods are what settling and closing each would leave, made in
// bulk: a run per period, closed, booked to 2 decimals; in each, every loan
// due by the payment-date control (a loan paid every 30 days is due in
// other period, at the ends of months) posts its interest (at its rate, on
// its balance) and a capital part of a two-hundredth of its amount, booked;
// a result row per loan with the balance it started from; and each loan's
// last deduction date as the closes moved it (before the first, the end of
// the month before), the one before each close kept in the results.
// The loans keep the installment and rate they were generated with, so that
// the settle of kPeriod does the same work whatever the history.
void generate(const std::string& where, const Shape& shape);

}  // namespace bench
