#pragma once
// The payroll database on a PostgreSQL server, in one schema of one database.
#include <memory>
#include <string>

#include "store/database.hpp"

namespace store::postgres {

// `uri` is a libpq connection URI; the libpq environment variables apply.
// With options.schema the tables are in that schema (created by init).
std::unique_ptr<Database> connect(const std::string& uri, const OpenOptions& options);

}  // namespace store::postgres
