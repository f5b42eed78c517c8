/*
 * Keeps one pointer per thread under a POSIX key; without a key, get gives nullptr and set gives
 * false.
 */
#include "thread_slot.hpp"

#include <pthread.h>

namespace host::platform {

ThreadSlot::ThreadSlot(Destroy destroy) noexcept : destroy_(destroy), key_(0), valid_(false) {
  pthread_key_t key{};
  valid_ = pthread_key_create(&key, destroy_) == 0;
  key_ = key;
}

ThreadSlot::~ThreadSlot() {
  // Deleting a key calls destroy_ for no value that threads still hold.
  if (valid_) pthread_key_delete(static_cast<pthread_key_t>(key_));
}

void* ThreadSlot::get() const noexcept {
  return valid_ ? pthread_getspecific(static_cast<pthread_key_t>(key_)) : nullptr;
}

bool ThreadSlot::set(void* value) noexcept {
  return valid_ && pthread_setspecific(static_cast<pthread_key_t>(key_), value) == 0;
}

}  // namespace host::platform
