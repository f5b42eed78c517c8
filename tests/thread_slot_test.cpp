// Each thread's own objects: made at first use, kept for the thread's life and
// destroyed when it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/platform/thread_slot.hpp"

namespace {

// Atomic because threads that end at the same time run the destructor together. The test sets it
// back to 0 first, so earlier objects do not count.
std::atomic<int> destroyed{0};

struct Counted {
  int value = 0;
  Counted() = default;
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() { destroyed.fetch_add(1); }
};

TEST(ThreadSlot, EachThreadHasItsOwnObjectUntilItEnds) {
  destroyed = 0;
  Counted& mine = host::platform::per_thread<Counted>();
  // A mark that is neither the 0 of a fresh object nor the 1 to 4 the threads write, so a shared
  // object would show.
  mine.value = -1;

  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the main thread reads after the joins, so no lock
  // is needed.
  std::vector<int> seen(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &seen] {
      Counted& first = host::platform::per_thread<Counted>();
      seen[static_cast<std::size_t>(i)] = first.value;  // value-initialised
      first.value = i + 1;
      Counted& again = host::platform::per_thread<Counted>();
      EXPECT_EQ(&again, &first);
      EXPECT_EQ(again.value, i + 1);
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(seen, std::vector<int>(kThreads, 0));
  // Four, not five: the main thread's object is still alive here.
  EXPECT_EQ(destroyed.load(), kThreads);
  EXPECT_EQ(&host::platform::per_thread<Counted>(), &mine);
  EXPECT_EQ(mine.value, -1);
}

std::atomic<int> released_sum{0};
// Reads through the pointer when a thread ends, so the ints must outlive the threads. Each value
// released once gives 1 + 10 = 11; one missed or released twice gives another sum.
void release_int(void* value) { released_sum.fetch_add(*static_cast<int*>(value)); }

TEST(ThreadSlot, ReleasesOnlyTheValuesThatWereSet) {
  released_sum = 0;
  host::platform::ThreadSlot slot(release_int);
  int one = 1;
  int ten = 10;
  std::thread a([&] {
    EXPECT_EQ(slot.get(), nullptr);
    ASSERT_TRUE(slot.set(&one));
    EXPECT_EQ(slot.get(), &one);
  });
  std::thread b([&] { ASSERT_TRUE(slot.set(&ten)); });
  std::thread none([&] { EXPECT_EQ(slot.get(), nullptr); });
  a.join();
  b.join();
  none.join();
  EXPECT_EQ(released_sum.load(), 11);
  EXPECT_EQ(slot.get(), nullptr);
}

}  // namespace
