#pragma once
// copy: a whole payroll database into an empty one, from an SQLite file to a
// server or back, checked before anything is written and written in one
// transaction.
#include <cstdint>
#include <string>

namespace app {

struct CopyReport {
  std::string from;
  std::string to;
  std::int64_t tables = 0;
  std::int64_t rows = 0;
};

// Throws Failure bad input (the target holds rows, or a value the target
// cannot hold; nothing written) or store::Error.
CopyReport copy_database(const std::string& from, const std::string& to, int busy_ms);

}  // namespace app
