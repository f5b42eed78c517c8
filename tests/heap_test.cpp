// The run time's default heap: blocks kept for the next take of their size,
// each thread's own.
#include <gtest/gtest.h>

#include <thread>

#include "host/runtime.hpp"

namespace {

TEST(Heap, ABlockReleasedIsTakenAgainForItsOwnSizeOnly) {
  void* small = host::heap_take(200);
  void* large = host::heap_take(10040);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  host::heap_release(small);
  host::heap_release(large);
  EXPECT_EQ(host::heap_take(10040), large);
  void* other = host::heap_take(300);  // the kept block of 200 bytes is too small
  ASSERT_NE(other, nullptr);
  static_cast<char*>(other)[299] = 'x';
  EXPECT_EQ(host::heap_take(200), small);
  for (void* block : {large, other, small}) host::heap_release(block);
}

TEST(Heap, BlocksMayBeReleasedOnAnotherThreadAndAThreadsKeptBlocksGoBackWhenItEnds) {
  void* mine = host::heap_take(200);
  ASSERT_NE(mine, nullptr);
  void* theirs = nullptr;
  std::thread other([&] {
    host::heap_release(mine);  // kept by the other thread, and freed when it ends
    theirs = host::heap_take(10040);
    host::heap_release(host::heap_take(64));
  });
  other.join();
  ASSERT_NE(theirs, nullptr);
  static_cast<char*>(theirs)[10039] = 'x';
  host::heap_release(theirs);
  void* again = host::heap_take(200);
  ASSERT_NE(again, nullptr);
  static_cast<char*>(again)[199] = 'x';
  host::heap_release(again);
}

}  // namespace
