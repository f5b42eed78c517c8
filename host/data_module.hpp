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

class MspFile {
 public:
  // Rewrites the thread's current MSP record.
  HOST_API bool rewrite();
};

class RruFile {
 public:
  // Adds the thread's RRU buffer as a new record.
  HOST_API bool add();
};

class MndcFile {
 public:
  // Runs a pass-through SQL statement; afterwards error() is empty on success,
  // else error() and fileerror() describe the failure.
  HOST_API void send(std::string_view sql);
  HOST_API void close();
  [[nodiscard]] MndcResult* result() const { return result_.get(); }

 private:
  std::unique_ptr<MndcResult> result_;
};

// File manager of MNDC.
class MndcAccess {
 public:
  // Fetches the next result record into the thread's MNDC record: 0 when
  // fetched, 1 when none is left (or no request is open).
  HOST_API std::uint8_t next();
};

// One calling thread's records and files.
struct ThreadInstances {
  host::MSP MSP;
  host::CMP CMP;
  host::CPR CPR;
  host::TNM TNM;
  host::RRU RRU;
  host::MNDC MNDC;
  MspFile MSP_file;
  RruFile RRU_file;
  MndcFile MNDC_file;
  MndcAccess ACCESS_MNDC;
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
