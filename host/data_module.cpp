/*
 * Passes each thread's records to the one process-wide store and hands query rows back. The store
 * is looked up anew on each call, so set_store reaches all threads at their next operation. An
 * open result is read on without that lookup.
 */
#include "data_module.hpp"

#include <atomic>

#include "platform/thread_slot.hpp"

namespace host {
namespace {
std::atomic<Store*> current_store{nullptr};
// Made before any code runs: no guard to pass on each use.
constinit Globals the_globals;
}  // namespace

ThreadInstances& this_thread() noexcept { return platform::per_thread<ThreadInstances>(); }

Globals& globals() { return the_globals; }

void set_store(Store* s) { current_store.store(s); }
Store* store() { return current_store.load(); }

bool MspFile::rewrite() {
  Store* s = store();
  return s != nullptr && s->rewrite(record_);
}

bool RruFile::add() {
  Store* s = store();
  return s != nullptr && s->add(record_);
}

bool TabNQueue::append() {
  Store* s = store();
  return s != nullptr && s->append(buffer);
}

void MndcFile::send(std::string_view sql) {
  close();
  Store* s = store();
  if (s == nullptr) {
    set_errors("No data store", "");
    return;
  }
  SqlRefusal refusal;
  result_ = s->query(sql, refusal);
  if (result_ == nullptr) {
    set_errors(refusal.error.empty() ? std::string_view("SQL request refused") : refusal.error, refusal.fileerror);
  } else {
    set_errors("", "");
  }
}

void MndcFile::close() {
  // Both pointers look into the result's memory, so they are cleared along with it.
  ready_ = ready_end_ = nullptr;
  result_.reset();
}

std::uint8_t MndcFile::fetch_more(MNDC& into) noexcept {
  if (result_ == nullptr) return 1;
  const std::span<const MNDC> ready = result_->take_ready();
  // An empty span means reading row by row. With three rows ready, the first goes out here and
  // fetch serves the other two.
  if (ready.empty()) return result_->next(into) ? 0 : 1;
  ready_ = ready.data();
  ready_end_ = ready.data() + ready.size();
  into = *ready_++;
  return 0;
}

}  // namespace host
