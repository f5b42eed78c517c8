#pragma once
// An in-memory host store for tests: settings, balances and MNDC results are
// scripted; everything the module hands to the host is kept in order.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store.hpp"

namespace host {

class MemoryStore final : public Store {
 public:
  // Scripted answers.
  std::map<std::string, std::string> settings;  // by setting name; absent: the fallback
  std::map<std::string, double> balances;       // by loan number; absent: 0
  std::vector<MNDC> mndc_rows;                  // the result of every request
  std::optional<SqlRefusal> refuse_sql;         // refuse every request
  bool fail_adds = false;
  bool fail_rewrites = false;
  bool fail_appends = false;

  // What the module did, in order.
  std::vector<std::string> rru_lines;  // all 1500 characters of each added line
  std::vector<MSP> rewrites;
  std::vector<TAB_N> entries;
  std::vector<std::string> sql;       // every request text
  std::vector<std::string> calls;     // "VARCPTGEN <name> <fallback> <flag> <concept>", "O_SLDMSP <code> <loan>"

  bool rewrite(const MSP& loan) noexcept override;
  bool add(const RRU& line) noexcept override;
  bool append(const TAB_N& entry) noexcept override;
  std::unique_ptr<MndcResult> query(std::string_view text, SqlRefusal& refusal) noexcept override;
  std::string setting(std::string_view name, std::string_view fallback, std::string_view flag,
                      std::string_view concept_code) noexcept override;
  double balance(std::string_view capital_code, std::string_view loan) noexcept override;
};

}  // namespace host
