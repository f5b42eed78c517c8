#pragma once
// import --all: a whole payroll from the folder 'export --all' wrote, into a
// database with no rows, checked as copy checks what it writes.
#include <cstdint>
#include <string>

namespace app {

struct WholeImportReport {
  std::string dir;
  std::string to;
  std::int64_t tables = 0;
  std::int64_t rows = 0;
};

// Checks the folder's manifest and files (layout version, each file's
// checksum and rows, its header and fields) and each value against what the
// target holds, then writes every table into `to` (made when absent) in one
// transaction. Throws Failure: usage for a folder that is not there, bad
// input for every problem found, listed at once (a file that differs from
// the manifest is named; the target holds rows; nothing written), or
// store::Error.
WholeImportReport import_all(const std::string& dir, const std::string& to, int busy_ms);

}  // namespace app
