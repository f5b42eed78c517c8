#include "runtime.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "platform/thread_slot.hpp"

namespace host {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t days_from_epoch(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (m + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr std::int64_t kDayOneFromEpoch = days_from_epoch(1, 1, 1);

constexpr CivilDate civil_from_epoch(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of digits with at most one decimal point. Apart from the checks
// before it, so that a text that is no number (a setting of "No") is turned
// down without the frame this needs.
[[gnu::noinline]] double decimal_value(std::string_view text) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Too many digits for a real: too large unless the whole part is all zeros.
    const std::string_view whole = text.substr(0, text.find('.'));
    return whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : HUGE_VAL;
  }
  if (ec != std::errc{} || end != text.data() + text.size()) return 0.0;
  return value;
}

void default_stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(1);
}

// Blocks of the default heap carry their size in front of them, so that a
// block released can be kept for the next take of the same size: every call of
// the module takes and releases the same two blocks, and the C library's heap
// is slower than keeping them, several times so for the SQL field's size. Each
// thread keeps its own, so that keeping one needs no atomic exchange (which
// costs more than the rest of a take); a thread's kept blocks go back to the
// C library when it ends.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t bytes;
};
constexpr std::size_t kLargeFrom = 1024;

struct KeptBlocks {
  BlockHeader* small = nullptr;
  BlockHeader* large = nullptr;
  KeptBlocks() = default;
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;
  ~KeptBlocks() {
    ::operator delete(small);
    ::operator delete(large);
  }
  BlockHeader*& for_size(std::size_t bytes) { return bytes < kLargeFrom ? small : large; }
};
KeptBlocks& kept_blocks() { return platform::per_thread<KeptBlocks>(); }

void* default_take(std::size_t bytes) {
  BlockHeader*& kept = kept_blocks().for_size(bytes);
  if (kept != nullptr && kept->bytes == bytes) return std::exchange(kept, nullptr) + 1;
  if (bytes > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) return nullptr;
  auto* header = static_cast<BlockHeader*>(::operator new(sizeof(BlockHeader) + bytes, std::nothrow));
  if (header == nullptr) return nullptr;
  header->bytes = bytes;
  return header + 1;
}

void default_release(void* block) {
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (BlockHeader* replaced = std::exchange(kept_blocks().for_size(header->bytes), header)) {
    ::operator delete(replaced);
  }
}

std::atomic<StopHandler> stop_handler{default_stop};
std::atomic<HeapTake> heap_take_fn{default_take};
std::atomic<HeapRelease> heap_release_fn{default_release};

struct Errors {
  std::string error;
  std::string fileerror;
};
Errors& thread_errors() { return platform::per_thread<Errors>(); }

}  // namespace

std::int64_t day_number(std::int64_t year, int month, int day) {
  return days_from_epoch(year, month, day) - kDayOneFromEpoch + 1;
}

CivilDate civil_date(std::int64_t n) { return civil_from_epoch(n - 1 + kDayOneFromEpoch); }
int month_of(std::int64_t n) { return civil_date(n).month; }
int day_of_month(std::int64_t n) { return civil_date(n).day; }

bool valid_date(std::int64_t year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  const CivilDate back = civil_date(day_number(year, month, day));
  return back.year == year && back.month == month && back.day == day;
}

std::string format_date(std::int64_t n) {
  const CivilDate c = civil_date(n);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04lld", c.day, c.month, static_cast<long long>(c.year));
  return buf;
}

double to_number(std::string_view text) {
  // The blanks around it are cut by hand: the general search costs more than
  // reading a short setting.
  const char* first = text.data();
  const char* last = first + text.size();
  while (first != last && *first == ' ') ++first;
  while (last != first && last[-1] == ' ') --last;
  if (first == last) return 0.0;
  text = std::string_view(first, static_cast<std::size_t>(last - first));
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only digits with at most one decimal point, and at least one digit.
  std::size_t digits = 0;
  std::size_t points = 0;
  for (char c : text) {
    if (is_digit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return 0.0;
    }
  }
  if (digits == 0 || points > 1) return 0.0;
  const double value = decimal_value(text);
  return negative ? -value : value;
}

std::string format_real(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc{} ? std::string(buf, end) : std::string{};
}

void* heap_take(std::size_t bytes) { return heap_take_fn.load()(bytes); }
void heap_release(void* block) {
  if (block != nullptr) heap_release_fn.load()(block);
}
void set_heap(HeapTake take, HeapRelease release) {
  heap_take_fn.store(take != nullptr ? take : default_take);
  heap_release_fn.store(release != nullptr ? release : default_release);
}

void stop(std::string_view message) { stop_handler.load()(message); }
void set_stop_handler(StopHandler handler) { stop_handler.store(handler != nullptr ? handler : default_stop); }

const std::string& error() { return thread_errors().error; }
const std::string& fileerror() { return thread_errors().fileerror; }
void set_errors(std::string_view error, std::string_view fileerror) {
  Errors& e = thread_errors();
  e.error.assign(error);
  e.fileerror.assign(fileerror);
}

}  // namespace host
