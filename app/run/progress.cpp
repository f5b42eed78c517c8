/*
 * Rewrites one status line on a terminal in place, and wipes it at the end if it was ever shown.
 */
#include "run/progress.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>

namespace app {
namespace {
// A run shorter than this shows nothing.
constexpr auto kQuiet = std::chrono::milliseconds(700);
constexpr auto kEvery = std::chrono::milliseconds(200);
}  // namespace

Progress::Progress(std::size_t total, bool wanted)
    : total_(total), enabled_(wanted && isatty(STDERR_FILENO) == 1), start_(Clock::now()), last_(start_) {}

Progress::~Progress() {
  if (shown_) fmt::print(stderr, "\r\033[K");
}

// Ticks at 100, 800, 900 and 1000 ms print at 800 and 1000 only. A total of zero shows as 100%,
// which avoids the division.
void Progress::tick(std::size_t done) {
  if (!enabled_) return;
  const auto now = Clock::now();
  if (now - start_ < kQuiet || now - last_ < kEvery) return;
  last_ = now;
  shown_ = true;
  fmt::print(stderr, "\rsettling: {} of {} loans ({:.0f}%)", done, total_,
             total_ > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total_) : 100.0);
  std::fflush(stderr);
}

}  // namespace app
