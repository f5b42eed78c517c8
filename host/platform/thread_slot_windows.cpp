#include "thread_slot.hpp"

#include <windows.h>

namespace host::platform {
namespace {

// Fiber-local storage calls back with the value alone, in the system's calling
// convention; the value therefore carries its own destroy function.
struct Held {
  ThreadSlot::Destroy destroy;
  void* object;
};

void WINAPI release(void* value) {
  auto* held = static_cast<Held*>(value);
  held->destroy(held->object);
  delete held;
}

}  // namespace

ThreadSlot::ThreadSlot(Destroy destroy) noexcept : destroy_(destroy), key_(FlsAlloc(release)), valid_(false) {
  valid_ = key_ != FLS_OUT_OF_INDEXES;
}

// Freeing the index releases every thread's value, so that no callback into
// this DLL is left behind when it is unloaded.
ThreadSlot::~ThreadSlot() {
  if (valid_) FlsFree(key_);
}

void* ThreadSlot::get() const noexcept {
  if (!valid_) return nullptr;
  auto* held = static_cast<Held*>(FlsGetValue(key_));
  return held != nullptr ? held->object : nullptr;
}

bool ThreadSlot::set(void* value) noexcept {
  if (!valid_) return false;
  auto* held = new (std::nothrow) Held{destroy_, value};
  if (held == nullptr) return false;
  if (FlsSetValue(key_, held) == 0) {
    delete held;
    return false;
  }
  return true;
}

}  // namespace host::platform
