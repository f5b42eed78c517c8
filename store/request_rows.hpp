#pragma once
// What both stores do alike with the rows of a currency request: find the
// record's columns among the result's, and hand rows held in memory (kept
// from an earlier answer, or fetched whole) to the host library.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/records.hpp"
#include "host/store.hpp"
#include "host/text.hpp"

namespace store {

// Where the result's FECHA, VALOR and ORIGEN are, by name without regard to
// case, the first of each; -1 for a column the result lacks.
struct RequestColumns {
  int fecha = -1;
  int valor = -1;
  int origen = -1;
};

// `name_of(c)` is the name of the result's column c of `count`.
template <typename NameOf>
RequestColumns locate_request_columns(int count, NameOf name_of) {
  RequestColumns at;
  for (int c = 0; c < count; ++c) {
    const std::string name = host::upper(name_of(c));
    if (at.fecha < 0 && name == "FECHA") at.fecha = c;
    if (at.valor < 0 && name == "VALOR") at.valor = c;
    if (at.origen < 0 && name == "ORIGEN") at.origen = c;
  }
  // FECHA is the record's first field.
  if (at.fecha < 0 && count > 0) at.fecha = 0;
  return at;
}

// The rows of one request held in memory, read through one at a time or
// taken all at once.
class HeldRows final : public host::MndcResult {
 public:
  explicit HeldRows(std::shared_ptr<const std::vector<host::MNDC>> rows) : rows_(std::move(rows)) {}

  bool next(host::MNDC& into) noexcept override {
    if (at_ == rows_->size()) return false;
    into = (*rows_)[at_++];
    return true;
  }
  std::span<const host::MNDC> take_ready() noexcept override {
    const std::span<const host::MNDC> rest(rows_->data() + at_, rows_->size() - at_);
    at_ = rows_->size();
    return rest;
  }

 private:
  std::shared_ptr<const std::vector<host::MNDC>> rows_;
  std::size_t at_ = 0;
};

}  // namespace store
