#pragma once
// The host store the module sees during a run, over either database: what a
// call hands over goes into the tables of the run being settled, settings and
// balances come from the SETTING, MSP, TAB_N and RUN tables, and the
// currency table answers the module's pass-through SQL, read-only. The
// entries a call appends are kept in its CallRecord for the host to write.
//
// The module does not look at outcomes, so a failure inside an operation (of
// the database, or of memory) is kept in failure() for the host, and nothing
// more is written after it. Rewrites and trace lines may be held back until
// finish(), inside the run's transaction.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/store.hpp"
#include "store/database.hpp"

namespace store {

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

class RunStore : public host::Store {
 public:
  // Settings given to the run; they win over the SETTING table.
  void set_overrides(std::map<std::string, std::string, std::less<>> overrides) { overrides_ = std::move(overrides); }
  // Within a run, the rows of each currency request answered are kept in
  // memory, up to `bytes` in all (KeptRows::kDefaultLimit unless set), and a
  // request of the same text is answered from them: the same rows in the same
  // order. Beyond the limit requests are answered from the database; 0 keeps
  // no rows.
  virtual void keep_request_rows_up_to(std::size_t bytes) = 0;
  // What the module hands over from now on belongs to this run, its trace
  // lines numbered on from `lines_before`. Rows kept for an earlier run are
  // forgotten.
  void begin_run(std::int64_t run_id, std::int64_t lines_before = 0);
  // Money is booked to this many decimals (balances are rounded to them).
  void set_decimals(int decimals) { decimals_ = decimals; }
  // The loan positioned for the next call: rewrites go to this key, and its
  // balance, when the host knows it already, is the one handed out for it.
  void begin_call(std::string_view loan_key, std::optional<double> balance = std::nullopt);
  [[nodiscard]] const CallRecord& call() const { return call_; }
  // After a stop nothing more is written.
  void halt() { halted_ = true; }
  [[nodiscard]] const std::optional<Error>& failure() const { return failure_; }
  // Writes what was held back; throws Error.
  virtual void finish() = 0;

  bool rewrite(const host::MSP& loan) noexcept final;
  bool add(const host::RRU& line) noexcept final;
  bool append(const host::TAB_N& entry) noexcept final;
  std::string setting(std::string_view name, std::string_view fallback, std::string_view flag,
                      std::string_view concept_code) noexcept final;
  double balance(std::string_view capital_code, std::string_view loan) noexcept final;

 protected:
  // Each throws Error. write_rewrite returns whether the loan was there.
  virtual bool write_rewrite(std::string_view loan, double cuota, double tasa) = 0;
  virtual void write_line(std::int64_t run, std::int64_t seq, std::string_view loan, std::string_view line) = 0;
  // The VALUE of SETTING `name` for the concept, or for concept '' when it has none.
  virtual std::optional<std::string> read_setting(std::string_view name, std::string_view concept_code) = 0;
  virtual double read_balance(std::string_view loan, int decimals) = 0;

  // A new run begins.
  virtual void run_begins() {}
  // Keeps the first failure.
  void fail(const Error& e) noexcept {
    if (!failure_) failure_ = e;
  }
  // In a catch block: keeps what was thrown as the failure, also when there
  // is no memory left to describe it.
  void fail_with_current() noexcept;
  [[nodiscard]] bool stopped() const { return halted_ || failure_.has_value(); }
  [[nodiscard]] bool halted() const { return halted_; }
  [[nodiscard]] const bool& halted_flag() const { return halted_; }
  std::optional<Error>& failure_slot() { return failure_; }
  // Noted by query().
  void asked_currency() { call_.asked_currency = true; }

 private:
  std::map<std::string, std::string, std::less<>> overrides_;
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> settings_;
  std::int64_t run_id_ = 0;
  std::int64_t line_seq_ = 0;
  std::string loan_key_;
  std::optional<double> loan_balance_;
  int decimals_ = 2;
  CallRecord call_;
  bool halted_ = false;
  std::optional<Error> failure_;
  // Made beforehand: without memory they could not be made when needed.
  const Error out_of_memory_{Error::Kind::other, "out of memory keeping what the module handed over"};
  const Error unknown_failure_{Error::Kind::other, "an unknown failure keeping what the module handed over"};
};

}  // namespace store
