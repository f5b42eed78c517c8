#pragma once
// A savepoint around statements that may fail by design (a damaged view, a
// missing table): on a server a failed statement ends the transaction's use,
// so what it began is rolled back to the savepoint, and the run goes on.
#include "store/database.hpp"

namespace app {

class Savepoint {
 public:
  explicit Savepoint(store::Database& db) : db_(db) { db_.exec("SAVEPOINT pgdta_try"); }
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint() {
    if (kept_) return;
    try {
      db_.exec("ROLLBACK TO pgdta_try; RELEASE pgdta_try");
    } catch (const store::Error&) {
      // The transaction itself is rolled back then.
    }
  }
  // The statements went through: keeps what they did.
  void keep() {
    db_.exec("RELEASE pgdta_try");
    kept_ = true;
  }

 private:
  store::Database& db_;
  bool kept_ = false;
};

}  // namespace app
