#pragma once
// The one read transaction of a command that only shows: every query of it
// sees the same state of the database, whatever another program commits
// meanwhile.
#include "store/database.hpp"

namespace app {

class ReadTransaction {
 public:
  explicit ReadTransaction(store::Database& db) : db_(db) {
    db_.begin_read();
    open_ = true;
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction() { end(); }
  // Done reading: another program's writer need not wait for the rest.
  void end() noexcept {
    if (open_) db_.rollback();
    open_ = false;
  }

 private:
  store::Database& db_;
  bool open_ = false;
};

}  // namespace app
