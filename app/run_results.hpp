#pragma once
// The loans of a run as its report shows them, read back from what the run
// wrote to RESULT and TAB_N, so that no one holds them all.
#include <cstdint>

#include "settle.hpp"
#include "store/database.hpp"

namespace app {

class RunResults final : public LoanRows {
 public:
  // `every_loan`: the run settled every loan in MSP.
  RunResults(store::Database& db, std::int64_t run, bool every_loan) : db_(db), run_(run), every_loan_(every_loan) {}
  // Each time anew, by EMPLEADO, then N_PRESTAMO: the order the run settled in.
  void each(const std::function<void(const LoanResult&)>& row) const override;

 private:
  store::Database& db_;
  std::int64_t run_;
  bool every_loan_;
};

}  // namespace app
