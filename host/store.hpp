#pragma once
// What a host application provides behind the data module and the routine
// library: where records go, where settings and balances come from, and how
// the currency table answers SQL.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "records.hpp"

namespace host {

// The open result of a pass-through request on MNDC.
class MndcResult {
 public:
  virtual ~MndcResult() = default;
  // Fetches the next record into `into`; false when none is left.
  virtual bool next(MNDC& into) noexcept = 0;
  // The records that come next when the result already holds them in memory,
  // handed over at once so that the host library can give them out one by one
  // without a call per record. They count as fetched, and stay valid while
  // the result lives. Empty when none are ready: the caller then uses next().
  virtual std::span<const MNDC> take_ready() noexcept { return {}; }
};

struct SqlRefusal {
  std::string error;      // the text of the last error; must not be empty
  std::string fileerror;  // the file driver's error text
};

// Operations report failure through their results and never throw: on a
// platform where each module carries its own C++ run time, an exception cannot
// pass from the host's code through the module's.
class Store {
 public:
  virtual ~Store() = default;

  // Each returns whether the operation succeeded.
  virtual bool rewrite(const MSP& loan) noexcept = 0;
  virtual bool add(const RRU& line) noexcept = 0;
  virtual bool append(const TAB_N& entry) noexcept = 0;

  // Runs `sql` on MNDC. Returns the result, or nullptr with `refusal` filled.
  virtual std::unique_ptr<MndcResult> query(std::string_view sql, SqlRefusal& refusal) noexcept = 0;

  // VARCPTGEN: the value of a setting for a concept.
  virtual std::string setting(std::string_view name, std::string_view fallback, std::string_view flag,
                              std::string_view concept_code) noexcept = 0;
  // O_SLDMSP: the outstanding balance of a loan.
  virtual double balance(std::string_view capital_code, std::string_view loan) noexcept = 0;
};

}  // namespace host
