#pragma once
// The loans of a run as its report shows them, read back from what the run
// wrote to RESULT and TAB_N, so that no one holds them all.
#include <cstdint>

#include "settle.hpp"
#include "store/database.hpp"

namespace app {

class RunResults final : public LoanRows {
 public:
  RunResults(store::Database& db, std::int64_t run) : db_(db), run_(run) {}
  // Each time anew, by EMPLEADO, then N_PRESTAMO: the order the run settled in.
  void each(const std::function<void(const LoanResult&)>& row) const override;

 private:
  store::Database& db_;
  std::int64_t run_;
};

}  // namespace app
