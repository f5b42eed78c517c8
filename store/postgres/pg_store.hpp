#pragma once
// The module's store on a PostgreSQL server. Rewrites and trace lines are
// held back and written at finish() with COPY; the currency table answers the
// pass-through SQL on a second connection whose transaction is read-only and
// sees the run's own snapshot, so the server itself refuses a request that
// would write. As that transaction sees one snapshot, the rows of a request
// are fetched once in a run and kept (KeptRows, as the SQLite store does)
// for the same request.
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include "store/kept_rows.hpp"
#include "store/postgres/copy_writer.hpp"
#include "store/postgres/pg.hpp"
#include "store/run_store.hpp"

namespace store::postgres {

class PgStore final : public RunStore {
 public:
  // `conn` is in the run's write transaction; `conninfo` and `schema` open the
  // read-only connection here, on the transaction's snapshot. Throws Error
  // when it cannot be opened.
  PgStore(Connection& conn, std::string conninfo, std::string schema);
  ~PgStore() override;
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  void finish() override;
  void keep_request_rows_up_to(std::size_t bytes) override { kept_.set_limit(bytes); }
  std::unique_ptr<host::MndcResult> query(std::string_view sql, host::SqlRefusal& refusal) noexcept override;

 private:
  bool write_rewrite(std::string_view loan, double cuota, double tasa) override;
  void write_line(std::int64_t run, std::int64_t seq, std::string_view loan, std::string_view line) override;
  std::optional<std::string> read_setting(std::string_view name, std::string_view concept_code) override;
  double read_balance(std::string_view loan, int decimals) override;
  // Starts the read-only transaction on the run's snapshot, first or again
  // after a refused request.
  void begin_reading();
  void run_begins() override { kept_.clear(); }

  Connection& conn_;
  std::string conninfo_;
  std::string schema_;
  std::string snapshot_;
  std::unique_ptr<Connection> reader_;
  bool reading_ = false;
  CopyWriter rewrites_;
  CopyWriter lines_;
  bool any_rewrite_ = false;
  KeptRows kept_;
};

}  // namespace store::postgres
