#pragma once
// A payroll database of many loans, for timing a settlement.
#include <cstdint>
#include <string>

namespace bench {

inline constexpr const char* kPeriod = "2024-02-15";

// Creates the database at `where` (a file, or a server schema whose tables
// are dropped) afresh: `loans` loans of three kinds (stored installment,
// installment computed at a fixed rate, rate indexed on a currency with a
// value for every day of 2023), one closed run of postings before the period,
// and the 15-day period kPeriod with the payment-date control on.
void generate(const std::string& where, std::int64_t loans);

}  // namespace bench
