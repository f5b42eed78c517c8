#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace app {

// The trace lines of a run (the latest when none is given), in the order
// they were written, each on a line of its own.
std::string trace_lines(store::Database& db, std::optional<std::int64_t> run, const std::optional<std::string>& loan);

}  // namespace app
