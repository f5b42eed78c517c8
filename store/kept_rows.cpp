#include "store/kept_rows.hpp"

#include <new>
#include <utility>

namespace store {

void KeptRows::clear() {
  entries_.clear();
  bytes_ = 0;
  ++generation_;
}

std::shared_ptr<const std::vector<host::MNDC>> KeptRows::find(std::string_view sql) const {
  const auto it = entries_.find(sql);
  return it != entries_.end() ? it->second.rows : nullptr;
}

std::unique_ptr<KeptRows::Filling> KeptRows::start(std::string_view sql) {
  if (limit_ == 0) return nullptr;
  auto it = entries_.find(sql);
  if (it == entries_.end()) it = entries_.emplace(std::string(sql), Entry{}).first;
  Entry& e = it->second;
  if (e.rows || e.filling || e.not_kept) return nullptr;
  if (bytes_ + entry_cost(sql) > limit_) {
    e.not_kept = true;
    return nullptr;
  }
  e.filling = true;
  bytes_ += entry_cost(sql);
  return std::make_unique<Filling>(*this, std::string(sql));
}

KeptRows::Filling::Filling(KeptRows& owner, std::string sql)
    : owner_(owner), generation_(owner.generation_), sql_(std::move(sql)) {}

KeptRows::Filling::~Filling() { abandon(); }

bool KeptRows::Filling::active() const { return active_ && generation_ == owner_.generation_; }

bool KeptRows::Filling::add(const host::MNDC& row) noexcept {
  if (!active()) return false;
  if (owner_.bytes_ + sizeof(host::MNDC) > owner_.limit_) {
    abandon();
    return false;
  }
  try {
    rows_.push_back(row);
  } catch (const std::bad_alloc&) {
    abandon();
    return false;
  }
  owner_.bytes_ += sizeof(host::MNDC);
  return true;
}

void KeptRows::Filling::finish() noexcept {
  if (!active()) return;
  Entry& e = owner_.entries_.find(sql_)->second;
  try {
    rows_.shrink_to_fit();
    e.rows = std::make_shared<const std::vector<host::MNDC>>(std::move(rows_));
  } catch (const std::bad_alloc&) {
    abandon();
    return;
  }
  e.filling = false;
  active_ = false;
}

void KeptRows::Filling::abandon() noexcept {
  if (!active()) {
    active_ = false;
    return;
  }
  Entry& e = owner_.entries_.find(sql_)->second;
  owner_.bytes_ -= rows_.size() * sizeof(host::MNDC) + entry_cost(sql_);
  e.filling = false;
  e.not_kept = true;
  rows_.clear();
  rows_.shrink_to_fit();
  active_ = false;
}

}  // namespace store
