#pragma once
// The file's journal. A server puts the file in WAL mode while it serves, so
// that a write's commit does not wait for the pages being read, nor a page for
// the commit: each read sees the last commit made before it began. Whenever
// no server serves it the file keeps the rollback journal, as one file alone.
#include <string>

#include "store/sqlite/db.hpp"

namespace store::sqlite {

// Whether the header of the connection's file says WAL mode; false when it
// cannot be read or is no database's.
bool in_wal_mode(Db& db) noexcept;

// Puts the file in WAL mode, waiting for another program's write as long as
// `db` waits for a lock. Throws DbError when it cannot.
void enter_wal(Db& db);

// Takes the file back to the rollback journal when `db` is the only
// connection to it: the log's commits are written into the file and the log
// removed. False, changing nothing, when another connection is open (a
// server's), or it fails.
bool leave_wal(Db& db) noexcept;

}  // namespace store::sqlite
