#pragma once
#include <string>

#include "store/database.hpp"

namespace app {

// Periods of the demo: a 15-day payroll ending on 31 January 2024, then the
// one ending on 15 February 2024.
inline constexpr const char* kDemoPeriod = "2024-01-31";
inline constexpr const char* kDemoNextPeriod = "2024-02-15";

// Fills a new database with a few employees and loans that take every road:
// a stored and a computed installment, a currency-indexed rate with the
// additional rate, and a loan that the payment-date control holds back.
// The demo database carries a mark, so that demo replaces only its own files.
void fill_demo(store::Database& db);

// Whether the database at `where` is absent (an empty schema on a server)
// or a demo database that fill_demo made.
bool replaceable_by_demo(const std::string& where);

}  // namespace app
