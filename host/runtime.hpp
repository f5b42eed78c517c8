#pragma once
// Run-time services that the host and the module share: calendar, numbers,
// heap memory and the stop of the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export.hpp"

namespace host {

// A date as the host keeps it: a day number, day 1 = 1 January of year 1 in the
// proleptic Gregorian calendar, 0 for no date.
using Date = std::int32_t;

struct CivilDate {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// Day number of a calendar date; the date must be valid.
HOST_API std::int64_t day_number(std::int64_t year, int month, int day);
HOST_API CivilDate civil_date(std::int64_t day_number);
HOST_API int month_of(std::int64_t day_number);
HOST_API int day_of_month(std::int64_t day_number);
// "DD.MM.YYYY", with leading zeros.
HOST_API std::string format_date(std::int64_t day_number);
// Whether year, month and day name a real calendar date.
HOST_API bool valid_date(std::int64_t year, int month, int day);

// A decimal number ("12", "-0.5", "+3.", ".25"; blanks around it allowed);
// any other text reads as 0. One too large for a real reads as infinity.
HOST_API double to_number(std::string_view text);
// The shortest decimal text that reads back to the same value.
HOST_API std::string format_real(double value);

// Heap memory of the run time. A host (a test) may replace the allocator, for
// instance to see how the module behaves when memory cannot be had; a block
// goes back to the release of the allocator that gave it. The default one
// keeps, for each thread, the last block that thread released of each of two
// size classes (below 1 KiB and from 1 KiB) for its next take of that very
// size; a block may be released on any thread.
using HeapTake = void* (*)(std::size_t bytes);
using HeapRelease = void (*)(void* block);
HOST_API void* heap_take(std::size_t bytes);  // nullptr when no memory is to be had
HOST_API void heap_release(void* block);
HOST_API void set_heap(HeapTake take, HeapRelease release);  // nullptrs restore the default

// Stops the program with a message. By default the message goes to standard
// error and the process ends with status 1. A host may install its own
// handler; when that handler returns, so does stop(), and the caller goes on.
using StopHandler = void (*)(std::string_view message);
HOST_API void stop(std::string_view message);
HOST_API void set_stop_handler(StopHandler handler);  // nullptr restores the default

// The text of the last error and the file driver's error text, per thread:
// empty after an operation that succeeded.
HOST_API const std::string& error();
HOST_API const std::string& fileerror();
HOST_API void set_errors(std::string_view error, std::string_view fileerror);

}  // namespace host
