#pragma once
// The payroll database in an SQLite file.
#include <memory>
#include <string>

#include "store/database.hpp"

namespace store::sqlite {

std::unique_ptr<Database> open_file(const std::string& path, const OpenOptions& options);

}  // namespace store::sqlite
