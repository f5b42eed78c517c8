#pragma once
// export --all: every table of a payroll database, the ledger's with the
// input's, as one CSV file each in a new folder, with a manifest of their
// rows and checksums written last; import --all loads them back.
#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace app {

struct WholeExportReport {
  std::string dir;
  std::int64_t tables = 0;
  std::int64_t rows = 0;
};

// Writes every table of `db`, read in one transaction, into `dir`, which is
// made when absent and must be empty when there; nothing in it is
// overwritten. Each file is on disk before the manifest is written; an
// export that fails takes back the files it wrote. Throws Failure: bad input
// for a folder that holds files, or a value no file carries (a blob, a NUL
// character; nothing written), failure for a file that cannot be written.
WholeExportReport export_all(store::Database& db, const std::string& dir);

// For an export of one table: when `table` is MSP and `db` has closed runs,
// the note that MSP's rows alone do not carry the loans' balances.
std::optional<std::string> balances_note(store::Database& db, const std::string& table);

}  // namespace app
