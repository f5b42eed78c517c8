#include "data_module.hpp"

#include <atomic>

#include "platform/thread_slot.hpp"

namespace host {
namespace {
std::atomic<Store*> current_store{nullptr};
}  // namespace

ThreadInstances& this_thread() noexcept { return platform::per_thread<ThreadInstances>(); }

Globals& globals() {
  static Globals glo;
  return glo;
}

void set_store(Store* s) { current_store.store(s); }
Store* store() { return current_store.load(); }

bool MspFile::rewrite() {
  Store* s = store();
  return s != nullptr && s->rewrite(this_thread().MSP);
}

bool RruFile::add() {
  Store* s = store();
  return s != nullptr && s->add(this_thread().RRU);
}

bool TabNQueue::append() {
  Store* s = store();
  return s != nullptr && s->append(buffer);
}

void MndcFile::send(std::string_view sql) {
  result_.reset();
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

void MndcFile::close() { result_.reset(); }

std::uint8_t MndcAccess::next() {
  MndcResult* result = this_thread().MNDC_file.result();
  return result != nullptr && result->next(this_thread().MNDC) ? 0 : 1;
}

}  // namespace host
