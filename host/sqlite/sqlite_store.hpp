#pragma once
// The host store kept in an SQLite database: what a call of the module hands
// over goes into the tables of the run being settled, settings and balances
// come from the SETTING, MSP, TAB_N and RUN tables, and the currency table
// answers the module's pass-through SQL. The entries a call appends are kept
// in its CallRecord for the host to write.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/sqlite/db.hpp"
#include "host/sqlite/kept_rows.hpp"
#include "host/store.hpp"

namespace host::sqlite {

// The outstanding balance of the loan in MSP, as an SQL expression: its
// amount less the booked capital parts of its closed runs, whatever their
// concept code, rounded to the booked decimals (the statement's parameter
// number `decimals_parameter`) so that no binary residue of the sum is owed.
std::string balance_of_msp(int decimals_parameter);

// What the module did during one call, as the store saw it.
struct CallRecord {
  struct Entry {
    std::string code;
    double value = 0.0;
    std::string aux_code;
    double aux_value = 0.0;
  };
  std::vector<Entry> entries;  // appended, in order
  double balance = 0.0;        // the last balance handed out
  std::int64_t appended = 0;
  std::int64_t lines = 0;
  bool rewritten = false;
  bool asked_balance = false;
  bool asked_currency = false;
};

class SqliteStore final : public Store {
 public:
  // The tables must exist. Statements are prepared here, once.
  explicit SqliteStore(Db& db);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  // Settings given to the run; they win over the SETTING table.
  void set_overrides(std::map<std::string, std::string, std::less<>> overrides);
  // Within a run, the rows of each currency request answered are kept in
  // memory, up to `bytes` in all (KeptRows::kDefaultLimit unless set), and a
  // request of the same text is answered from them: the same rows in the same
  // order. Beyond the limit requests are answered from the database; 0 keeps
  // no rows.
  void keep_request_rows_up_to(std::size_t bytes);
  // What the module hands over from now on belongs to this run. Rows kept
  // for an earlier run are forgotten.
  void begin_run(std::int64_t run_id);
  // Money is booked to this many decimals (balances are rounded to them).
  void set_decimals(int decimals) { decimals_ = decimals; }
  // The loan positioned for the next call: rewrites go to this key, and its
  // balance, when the host knows it already, is the one handed out for it.
  void begin_call(std::string_view loan_key, std::optional<double> balance = std::nullopt);
  [[nodiscard]] const CallRecord& call() const { return call_; }
  // After a stop nothing more is written.
  void halt() { halted_ = true; }
  // A database failure inside an operation (the module does not look at
  // outcomes, so the failure waits here for the host); empty when none.
  [[nodiscard]] const std::optional<DbError>& failure() const { return failure_; }

  bool rewrite(const MSP& loan) noexcept override;
  bool add(const RRU& line) noexcept override;
  bool append(const TAB_N& entry) noexcept override;
  std::unique_ptr<MndcResult> query(std::string_view sql, SqlRefusal& refusal) noexcept override;
  std::string setting(std::string_view name, std::string_view fallback, std::string_view flag,
                      std::string_view concept_code) noexcept override;
  double balance(std::string_view capital_code, std::string_view loan) noexcept override;

  struct CachedQuery;

 private:
  template <typename F>
  bool guarded(F&& body);

  Db& db_;
  Stmt update_loan_;
  Stmt insert_line_;
  Stmt select_setting_;
  Stmt select_balance_;
  std::map<std::string, std::unique_ptr<CachedQuery>, std::less<>> queries_;
  KeptRows kept_;
  std::map<std::string, std::string, std::less<>> overrides_;
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> settings_;
  std::int64_t run_id_ = 0;
  std::int64_t line_seq_ = 0;
  std::string loan_key_;
  std::optional<double> loan_balance_;
  int decimals_ = 2;
  CallRecord call_;
  bool halted_ = false;
  std::optional<DbError> failure_;
};

}  // namespace host::sqlite
