#pragma once
// The rows of the currency requests answered during one run, kept by request
// text so that a request asked again is answered from memory instead of the
// database. Nothing writes host::MNDC during a run, so the rows stay true for it.
// The rows kept take at most a set number of bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/records.hpp"

namespace store {

class KeptRows {
 public:
  // 20 years of daily values take about 230 KiB.
  static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;

  class Filling;

  KeptRows() = default;
  KeptRows(const KeptRows&) = delete;
  KeptRows& operator=(const KeptRows&) = delete;

  // At most `bytes` are taken by kept rows; 0 keeps none. Rows kept already
  // stay.
  void set_limit(std::size_t bytes) { limit_ = bytes; }
  [[nodiscard]] std::size_t limit() const { return limit_; }
  // What the rows kept and being kept take now.
  [[nodiscard]] std::size_t bytes() const { return bytes_; }

  // Forgets every row, for a new run. Fillings started before are left
  // without effect.
  void clear();

  // Every row of `sql`, in order, when they are kept; nullptr when not.
  [[nodiscard]] std::shared_ptr<const std::vector<host::MNDC>> find(std::string_view sql) const;

  // Starts keeping the rows of `sql` as a cursor reads them from the database.
  // nullptr when they are not to be kept: keeping is off, another cursor is
  // keeping them already, or they were seen not to fit or not to read to the
  // end in this run.
  std::unique_ptr<Filling> start(std::string_view sql);

 private:
  struct Entry {
    std::shared_ptr<const std::vector<host::MNDC>> rows;
    bool filling = false;
    bool not_kept = false;
  };
  // What keeping one request text takes besides its rows.
  static std::size_t entry_cost(std::string_view sql) { return sizeof(Entry) + 64 + sql.size(); }

  std::map<std::string, Entry, std::less<>> entries_;
  std::size_t limit_ = kDefaultLimit;
  std::size_t bytes_ = 0;
  std::uint64_t generation_ = 0;
};

// The rows of one request as one cursor reads them: kept once the cursor has
// read the last one, dropped when they outgrow the limit or cannot be read to
// the end.
class KeptRows::Filling {
 public:
  Filling(KeptRows& owner, std::string sql);
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;
  ~Filling();  // rows not finished are dropped

  // Whether the rows are still being kept.
  [[nodiscard]] bool active() const;
  // Adds the next row. False when it does not fit: the rows are dropped, and
  // the request is answered from the database for the rest of the run.
  bool add(const host::MNDC& row) noexcept;
  // The cursor has read the last row: from now on the request is answered
  // from these rows.
  void finish() noexcept;
  // The rows cannot be read to the end: they are dropped, and not kept again
  // in this run.
  void abandon() noexcept;

 private:
  KeptRows& owner_;
  std::uint64_t generation_;
  std::string sql_;
  std::vector<host::MNDC> rows_;
  bool active_ = true;
};

}  // namespace store
