#pragma once
// Objects that belong to one thread: made at the thread's first use and
// destroyed when the thread ends.
//
// The host library keeps these in the operating system's own per-thread
// storage rather than in C++ thread_local variables: in a MinGW DLL those are
// emulated over the statically linked pthreads library, and a process that had
// run calls on several threads was seen to hang in the DLL's unloading at its
// exit.
#include <cstdlib>
#include <new>

namespace host::platform {

class ThreadSlot {
 public:
  using Destroy = void (*)(void*);

  // destroy is called with a thread's value when that thread ends.
  explicit ThreadSlot(Destroy destroy) noexcept;
  ~ThreadSlot();
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // The calling thread's value; nullptr until set.
  [[nodiscard]] void* get() const noexcept;
  // Makes value the calling thread's, once per thread. False when the system
  // has no room for it; the value is then not kept.
  [[nodiscard]] bool set(void* value) noexcept;

 private:
  Destroy destroy_;
  unsigned long key_;
  bool valid_;
};

namespace detail {

#if !defined(_WIN32)
// Where the system's thread-local variables are native, each thread also keeps
// its object's address in one, as the slot's lookup costs more than many of
// the calls it serves (initial-exec: one load from the thread's own block). The
// slot still owns the object.
template <class T>
inline thread_local T* known_object [[gnu::tls_model("initial-exec")]] = nullptr;
#endif

template <class T>
[[gnu::noinline]] T& first_use() noexcept {
  static ThreadSlot slot([](void* object) {
#if !defined(_WIN32)
    known_object<T> = nullptr;
#endif
    delete static_cast<T*>(object);
  });
  T* object = static_cast<T*>(slot.get());
  if (object == nullptr) {
    object = new (std::nothrow) T();
    if (object == nullptr || !slot.set(object)) std::abort();
  }
#if !defined(_WIN32)
  known_object<T> = object;
#endif
  return *object;
}

}  // namespace detail

// The calling thread's T, value-initialised at its first use. Without memory
// for it the process ends, as it does when a thread_local cannot be made: no
// exception may leave the host library.
template <class T>
T& per_thread() noexcept {
#if !defined(_WIN32)
  if (T* object = detail::known_object<T>) return *object;
#endif
  return detail::first_use<T>();
}

}  // namespace host::platform
