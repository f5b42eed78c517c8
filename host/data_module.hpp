#pragma once
// The host's data module as the module sees it: each thread's instances of the
// records and files, and the process-wide globals with the concept queue.
#include <cstdint>
#include <memory>
#include <string_view>

#include "export.hpp"
#include "records.hpp"
#include "store.hpp"

namespace host {

// Each file works on the record of the same thread's instances (below) that
// it was made with.
class MspFile {
 public:
  explicit MspFile(const host::MSP& record) noexcept : record_(record) {}
  MspFile(const MspFile&) = delete;
  MspFile& operator=(const MspFile&) = delete;
  // Rewrites the thread's current MSP record.
  HOST_API bool rewrite();

 private:
  const host::MSP& record_;
};

class RruFile {
 public:
  explicit RruFile(const host::RRU& record) noexcept : record_(record) {}
  RruFile(const RruFile&) = delete;
  RruFile& operator=(const RruFile&) = delete;
  // Adds the thread's RRU buffer as a new record.
  HOST_API bool add();

 private:
  const host::RRU& record_;
};

class MndcFile {
 public:
  MndcFile() = default;
  MndcFile(const MndcFile&) = delete;
  MndcFile& operator=(const MndcFile&) = delete;
  // Runs a pass-through SQL statement; afterwards error() is empty on success,
  // else error() and fileerror() describe the failure.
  HOST_API void send(std::string_view sql);
  HOST_API void close();
  [[nodiscard]] MndcResult* result() const { return result_.get(); }

  // Fetches the next result record into `into`: 0 when fetched, 1 when none
  // is left (or no request is open). Records the result holds ready in memory
  // are taken here, one at a time, without a call into the host library.
  std::uint8_t fetch(host::MNDC& into) noexcept {
    if (ready_ == ready_end_) return fetch_more(into);
    into = *ready_++;
    return 0;
  }

 private:
  HOST_API std::uint8_t fetch_more(host::MNDC& into) noexcept;

  std::unique_ptr<MndcResult> result_;
  const host::MNDC* ready_ = nullptr;  // what the result handed over and is not yet fetched
  const host::MNDC* ready_end_ = nullptr;
};

// File manager of MNDC.
class MndcAccess {
 public:
  MndcAccess(MndcFile& file, host::MNDC& record) noexcept : file_(file), record_(record) {}
  MndcAccess(const MndcAccess&) = delete;
  MndcAccess& operator=(const MndcAccess&) = delete;
  // Fetches the next result record into the thread's MNDC record: 0 when
  // fetched, 1 when none is left (or no request is open).
  std::uint8_t next() noexcept { return file_.fetch(record_); }

 private:
  MndcFile& file_;
  host::MNDC& record_;
};

// One calling thread's records and files.
struct ThreadInstances {
  host::MSP MSP;
  host::CMP CMP;
  host::CPR CPR;
  host::TNM TNM;
  host::RRU RRU;
  host::MNDC MNDC;
  MspFile MSP_file{MSP};
  RruFile RRU_file{RRU};
  MndcFile MNDC_file;
  MndcAccess ACCESS_MNDC{MNDC_file, MNDC};
};

HOST_API ThreadInstances& this_thread() noexcept;

class TabNQueue {
 public:
  TAB_N buffer;
  // Appends the buffer as the queue's new last entry.
  HOST_API bool append();
};

// One per process.
struct Globals {
  Text<81> STRING;  // first character: run type
  Date F_ID = 0;    // processing date
  std::int32_t NUMERO = 0;
  TabNQueue TAB_N;
};

HOST_API Globals& globals();

// The store behind every operation; not owned. Without a store every operation
// fails, settings give their fallback and balances 0.
HOST_API void set_store(Store* store);
HOST_API Store* store();

}  // namespace host
