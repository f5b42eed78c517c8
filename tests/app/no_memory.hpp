#pragma once
// An allocation failure hook: the program's operator new, which fails every
// allocation of the calling thread while a WithoutMemory is alive.

namespace pgdta_test {

void fail_allocations(bool on);

class WithoutMemory {
 public:
  WithoutMemory() { fail_allocations(true); }
  WithoutMemory(const WithoutMemory&) = delete;
  WithoutMemory& operator=(const WithoutMemory&) = delete;
  ~WithoutMemory() { fail_allocations(false); }
};

}  // namespace pgdta_test
