/*
 * Keeps a store's data in memory: writes append to lists in call order, settings and balances come
 * from lookups by name and loan. The fail flags make a write fail before it is recorded, while a
 * query's text is recorded even when refused. The SQL is not interpreted; an accepted query yields
 * mndc_rows.
 */
#include "memory_store.hpp"

namespace host {
namespace {

class RowsResult final : public MndcResult {
 public:
  explicit RowsResult(std::vector<MNDC> rows) : rows_(std::move(rows)) {}
  bool next(MNDC& into) noexcept override {
    if (at_ >= rows_.size()) return false;
    into = rows_[at_++];
    return true;
  }
  // The span points into rows_, so it lasts only as long as this result. Moving at_ to the end
  // keeps next from giving the same rows again.
  std::span<const MNDC> take_ready() noexcept override {
    const std::span<const MNDC> rest(rows_.data() + at_, rows_.size() - at_);
    at_ = rows_.size();
    return rest;
  }

 private:
  std::vector<MNDC> rows_;
  std::size_t at_ = 0;
};

}  // namespace

bool MemoryStore::rewrite(const MSP& loan) noexcept {
  if (fail_rewrites) return false;
  rewrites.push_back(loan);
  return true;
}

bool MemoryStore::add(const RRU& line) noexcept {
  if (fail_adds) return false;
  rru_lines.emplace_back(line.LINEA.view());
  return true;
}

bool MemoryStore::append(const TAB_N& entry) noexcept {
  if (fail_appends) return false;
  entries.push_back(entry);
  return true;
}

std::unique_ptr<MndcResult> MemoryStore::query(std::string_view text, SqlRefusal& refusal) noexcept {
  sql.emplace_back(text);
  if (refuse_sql) {
    refusal = *refuse_sql;
    return nullptr;
  }
  // The result gets its own copy, so later changes to mndc_rows do not reach it.
  return std::make_unique<RowsResult>(mndc_rows);
}

std::string MemoryStore::setting(std::string_view name, std::string_view fallback, std::string_view flag,
                                 std::string_view concept_code) noexcept {
  calls.push_back("VARCPTGEN " + std::string(name) + ' ' + std::string(fallback) + ' ' + std::string(flag) + ' ' +
                  std::string(concept_code));
  const auto it = settings.find(std::string(name));
  // A setting stored as empty text still wins over the fallback.
  return it != settings.end() ? it->second : std::string(fallback);
}

// The capital code is only logged; the loan alone selects the balance.
double MemoryStore::balance(std::string_view capital_code, std::string_view loan) noexcept {
  calls.push_back("O_SLDMSP " + std::string(capital_code) + ' ' + std::string(loan));
  const auto it = balances.find(std::string(loan));
  return it != balances.end() ? it->second : 0.0;
}

}  // namespace host
