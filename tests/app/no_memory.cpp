// A file of its own, so that no caller sees new and delete inlined.
#include "no_memory.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local bool failing = false;
}  // namespace

void pgdta_test::fail_allocations(bool on) { failing = on; }

void* operator new(std::size_t size) {
  if (failing) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
