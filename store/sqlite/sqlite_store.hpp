#pragma once
// The module's store over an SQLite database: rewrites and trace lines are
// written as they come, and the currency table answers the pass-through SQL
// when it is a single SELECT of the payroll's tables (prepare_request()).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "store/kept_rows.hpp"
#include "store/run_store.hpp"
#include "store/sqlite/db.hpp"

namespace store::sqlite {

class SqliteStore final : public RunStore {
 public:
  // The tables must exist. Statements are prepared here, once.
  explicit SqliteStore(Db& db);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  void finish() override {}
  void keep_request_rows_up_to(std::size_t bytes) override { kept_.set_limit(bytes); }
  std::unique_ptr<host::MndcResult> query(std::string_view sql, host::SqlRefusal& refusal) noexcept override;

  struct CachedQuery;

 private:
  bool write_rewrite(std::string_view loan, double cuota, double tasa) override;
  void write_line(std::int64_t run, std::int64_t seq, std::string_view loan, std::string_view line) override;
  std::optional<std::string> read_setting(std::string_view name, std::string_view concept_code) override;
  double read_balance(std::string_view loan, int decimals) override;

  Db& db_;
  Stmt update_loan_;
  Stmt insert_line_;
  Stmt select_setting_;
  Stmt select_balance_;
  void run_begins() override { kept_.clear(); }

  std::map<std::string, std::unique_ptr<CachedQuery>, std::less<>> queries_;
  KeptRows kept_;
};

}  // namespace store::sqlite
