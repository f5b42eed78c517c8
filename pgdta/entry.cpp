// PGDTA, the module's one export.
#include <mutex>
#include <new>

#include "host/data_module.hpp"
#include "host/runtime.hpp"
#include "pgdta/export.hpp"
#include "pgdta/procedure.hpp"

namespace pgdta {
namespace {

// Calls on several threads share the host's globals and concept queue, so a
// call runs whole before the next one starts.
std::mutex& call_lock() {
  static std::mutex lock;
  return lock;
}

void run_call() {
  void* sql_block = host::heap_take(sizeof(SqlText));
  if (sql_block == nullptr) return;
  void* vars_block = host::heap_take(sizeof(WorkingVariables));
  if (vars_block == nullptr) {
    host::heap_release(sql_block);
    return;
  }
  // Empty is all the field needs to be: the request is written in full before it is sent.
  auto* sql = new (sql_block) SqlText(SqlText::Unfilled{});
  // Each member has its initial value in the declaration; value-initialising
  // would clear the padding too, with a slower block fill.
  auto* vars = new (vars_block) WorkingVariables;
  try {
    Procedure call(*sql, *vars, host::this_thread(), host::globals());
    call.posting_run();
  } catch (...) {
    // Nothing is reported to the host; what was done stays done.
  }
  vars->~WorkingVariables();
  host::heap_release(vars_block);
  sql->~SqlText();
  host::heap_release(sql_block);
}

}  // namespace
}  // namespace pgdta

extern "C" PGDTA_EXPORT void PGDTA() noexcept {
  try {
    const std::lock_guard<std::mutex> guard(pgdta::call_lock());
    pgdta::run_call();
  } catch (...) {
    // The lock could not be taken: the call does nothing.
  }
}
