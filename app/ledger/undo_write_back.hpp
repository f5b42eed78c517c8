#pragma once
// Undoing what a run wrote back into the loans, when the run is replaced.
#include <cstdint>
#include <string>
#include <vector>

#include "base/loan_selection.hpp"
#include "store/database.hpp"

namespace app {

struct UndoneWriteBack {
  std::size_t restored = 0;       // loans that got back their values
  std::vector<std::string> kept;  // loans changed since, in key order
};

// Puts back MSP.CUOTA and MSP.TASA as they were before run `run`, for each
// loan of `selection` the run rewrote that still holds what the run wrote. A
// loan whose CUOTA or TASA has changed since (a correction by hand) keeps its
// values, as putting the old ones back would undo the change: those loans are
// named. A loan a later run has rewritten to other values keeps that run's
// values, unnamed: that run stands.
UndoneWriteBack undo_write_back(store::Database& db, std::int64_t run, const Selection& selection = {});

}  // namespace app
