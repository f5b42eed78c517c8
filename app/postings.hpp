#pragma once
// What a call posted, as the ledger keeps it: each entry of TAB_N with its
// role (the installment's interest or capital part) and its booked amount.
#include <cstdint>
#include <memory>
#include <string>

#include "host/records.hpp"
#include "store/database.hpp"
#include "store/run_store.hpp"

namespace app {

struct BookedParts {
  double interest = 0.0;  // booked
  double capital = 0.0;   // booked
};

class PostingWriter {
 public:
  // The entries are numbered on from `seq_before`, the run's last SEQ.
  PostingWriter(store::Database& db, std::int64_t run, int decimals, std::int64_t seq_before = 0);

  // Writes the call's entries, numbered across the run in the order they were
  // appended. `rate` is the rate written back: with the balance the call was
  // handed, it tells which part a lone entry is when the interest and capital
  // codes are equal.
  BookedParts write(const std::string& loan, const store::CallRecord& call, const host::CMP& cmp, double rate);
  // Writes what is held back.
  void finish() { rows_->finish(); }

 private:
  std::unique_ptr<store::RowWriter> rows_;
  std::int64_t run_;
  int decimals_;
  std::int64_t seq_ = 0;
};

}  // namespace app
