#pragma once
// Undoing what a run wrote back into the loans, when the run is replaced.
#include <cstdint>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace app {

// Puts back MSP.CUOTA and MSP.TASA as they were before run `run`, for each
// loan the run rewrote that still holds what the run wrote. A loan whose
// CUOTA or TASA has changed since (a correction by hand) keeps its values, as
// putting the old ones back would undo the change: those loans are returned,
// in key order.
std::vector<std::string> undo_write_back(store::Database& db, std::int64_t run);

}  // namespace app
