#pragma once
// The one read transaction of a command that only shows: every query of it
// sees the same state of the database, whatever another program commits
// meanwhile. A read transaction begun while one of the same database is
// open on the thread joins it: a page made of several reports reads them all
// in one state.
#include <algorithm>
#include <vector>

#include "store/database.hpp"

namespace app {

class ReadTransaction {
 public:
  explicit ReadTransaction(store::Database& db) : db_(db) {
    if (std::find(reading().begin(), reading().end(), &db_) != reading().end()) return;
    reading().push_back(&db_);
    try {
      db_.begin_read();
    } catch (...) {
      reading().pop_back();
      throw;
    }
    open_ = true;
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction() { end(); }
  // Done reading: another program's writer need not wait for the rest. A
  // transaction that joined another leaves it to that one.
  void end() noexcept {
    if (!open_) return;
    db_.rollback();
    reading().erase(std::remove(reading().begin(), reading().end(), &db_), reading().end());
    open_ = false;
  }

 private:
  // The databases this thread holds a read transaction of.
  static std::vector<store::Database*>& reading() {
    static thread_local std::vector<store::Database*> open;
    return open;
  }

  store::Database& db_;
  bool open_ = false;
};

}  // namespace app
