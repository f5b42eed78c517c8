#pragma once
// A payroll database of many loans, for timing a settlement.
#include <cstdint>
#include <string>

namespace bench {

inline constexpr const char* kPeriod = "2024-02-15";

// Where the rates of the loans come from.
enum class Rates {
  mixed,     // stored installments, and installments computed at fixed and at indexed rates
  fixed,     // every installment computed at a fixed rate
  currency,  // every installment computed at a rate indexed on a currency
};

struct Shape {
  std::int64_t loans = 100000;
  Rates rates = Rates::mixed;
  int years = 1;  // of daily currency values, ending on 31 December 2023
};

// Creates the database at `where` afresh (a file, or a server schema whose
// tables are dropped): `shape.loans` loans, each started on a day of the
// currency history (the loans in turn over its days), one closed run of two
// postings per loan before the period, and the 15-day period kPeriod with the
// payment-date control on. With Rates::mixed a quarter of the loans have a
// stored installment, half an installment computed at a fixed rate and a
// quarter one at a rate indexed on a currency (USD, then EUR); the other
// shapes are the same loans with every rate fixed, or every rate indexed.
void generate(const std::string& where, const Shape& shape);

}  // namespace bench
