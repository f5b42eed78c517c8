// The built module, loaded as a host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/data_module.hpp"
#include "host/memory_store.hpp"
#include "host/runtime.hpp"

namespace {

using Entry = void (*)();

// Loads the shared object afresh for each test and calls it through the looked-up pointer, so
// these tests cover the export and the loading as well as the result. The store belongs to the
// fixture and is handed to the host library, through which the module reaches it.
class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(PGDTA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    entry_ = reinterpret_cast<Entry>(dlvsym(handle_, "PGDTA", "F"));
    ASSERT_NE(entry_, nullptr) << dlerror();
    host::set_store(&store_);
    host::globals().STRING = "";
  }
  // Runs even when an assertion in SetUp failed, hence the test of the handle. The store is
  // withdrawn first because it is a member of the fixture and is destroyed soon after.
  void TearDown() override {
    host::set_store(nullptr);
    host::set_heap(nullptr, nullptr);
    if (handle_ != nullptr) dlclose(handle_);
  }

  // The stored-installment loan on the calling thread: 25.0 interest, 75.0 capital.
  static void position_loan(const std::string& loan) {
    // The records belong to the calling thread, so this must run on the same thread that then
    // calls the entry.
    host::ThreadInstances& t = host::this_thread();
    t.MSP = {};
    t.MSP.N_PRESTAMO = loan;
    t.MSP.Amortizacion = 30;
    t.MSP.CUOTA = 100.0;
    t.MSP.TASA = 2.5;
    t.TNM.DIAS_PERIODO = 30.0;
    t.CMP.Cpto_k = "CAP";
    t.CMP.Cpto_i = "INT";
  }

  void* handle_ = nullptr;
  Entry entry_ = nullptr;
  host::MemoryStore store_;
};

TEST_F(Module, HostFindsTheEntryByItsVersionedNameAndCallsIt) {
  EXPECT_EQ(dlsym(handle_, "PGDTA@F"), nullptr);  // the '@' is the version, not part of the name
  position_loan("L1");
  store_.balances["L1"] = 1000.0;
  entry_();
  ASSERT_EQ(store_.entries.size(), 2U);
  EXPECT_EQ(store_.entries[0].VALOR, 25.0);
  EXPECT_EQ(store_.entries[1].VALOR, 75.0);
  ASSERT_EQ(store_.rewrites.size(), 1U);
}

// A symbol that slips out of the module could clash with one of the host's, so the whole set of
// defined dynamic names is compared. nm prints address, type and name, and "@@" marks the default
// version of a symbol.
TEST_F(Module, ExportsPgdtaAtVersionFAndNothingElse) {
  const std::string command = std::string("nm -D --defined-only ") + PGDTA_MODULE_PATH;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), pipe.get()) != nullptr) {
    std::istringstream fields(line.data());
    std::string address, type, name;
    fields >> address >> type >> name;
    if (type != "A") exported.insert(name);  // "A F" is the version's own definition
  }
  EXPECT_EQ(exported, std::set<std::string>{"PGDTA@@F"});
}

void* no_memory(std::size_t) { return nullptr; }

// The heap is replaced after the loan is positioned, so the loan is fit for posting and only the
// refused memory stops the call. Even the settings are not read, as the empty list of calls shows.
TEST_F(Module, WithoutMemoryForItsWorkingDataTheCallChangesNothing) {
  position_loan("L1");
  store_.balances["L1"] = 1000.0;
  host::set_heap(no_memory, nullptr);
  entry_();
  EXPECT_TRUE(store_.calls.empty());
  EXPECT_TRUE(store_.entries.empty());
  EXPECT_TRUE(store_.rewrites.empty());
}

// Each thread has a loan of its own but all share one store, so the order of the store's lists
// shows whether calls overlapped. 8 threads with 50 calls make 400 calls, hence 800 entries, 400
// rewrites and 1200 trace lines.
TEST_F(Module, CallsOnSeveralThreadsRunOneAfterTheOther) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 50;
  store_.settings["Msp:DebugPgdta"] = "1";
  for (int i = 0; i < kThreads; ++i) store_.balances["L" + std::to_string(i)] = 1000.0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i] {
      position_loan("L" + std::to_string(i));
      for (int c = 0; c < kCalls; ++c) entry_();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(store_.entries.size(), std::size_t{kThreads} * kCalls * 2);
  EXPECT_EQ(store_.rewrites.size(), std::size_t{kThreads} * kCalls);
  // A whole call's lines stay together: its start line, then its two posting lines.
  ASSERT_EQ(store_.rru_lines.size(), std::size_t{kThreads} * kCalls * 3);
  for (std::size_t i = 0; i < store_.rru_lines.size(); i += 3) {
    // " INICIA PGDTa" is 13 characters long and the loan names "L0" to "L7" have two, so this cuts
    // out the name.
    const std::string loan = store_.rru_lines[i].substr(13, 2);
    EXPECT_EQ(store_.rru_lines[i].rfind(" INICIA PGDTa" + loan, 0), 0U);
    EXPECT_EQ(store_.rru_lines[i + 1].rfind(" SldTtl$ 1000 ", 0), 0U);
    EXPECT_EQ(store_.rru_lines[i + 2].rfind(" Cuota$ 100 ", 0), 0U);
  }
  // Two calls running at once could put two "INT" entries side by side; strict pairs rule that
  // out.
  for (std::size_t i = 0; i + 1 < store_.entries.size(); i += 2) {
    EXPECT_EQ(store_.entries[i].CODIGO.view(), "INT");
    EXPECT_EQ(store_.entries[i + 1].CODIGO.view(), "CAP");
  }
}

}  // namespace
