#pragma once
// Rows for one table in COPY's text format, sent to the server in large
// pieces: one COPY per piece instead of one round trip per row.
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"
#include "store/postgres/pg.hpp"

namespace store::postgres {

class CopyWriter final : public RowWriter {
 public:
  CopyWriter(Connection& conn, std::string_view table, const std::vector<std::string>& columns);
  CopyWriter(const CopyWriter&) = delete;
  CopyWriter& operator=(const CopyWriter&) = delete;

  RowWriter& text(std::string_view value) override;
  RowWriter& real(double value) override;
  RowWriter& integer(std::int64_t value) override;
  RowWriter& null() override;
  void end_row() override;
  void finish() override { flush(); }

 private:
  void separate();
  void flush();

  Connection& conn_;
  std::string copy_;
  std::string rows_;
  bool first_ = true;
};

}  // namespace store::postgres
