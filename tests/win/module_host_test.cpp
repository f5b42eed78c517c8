// The module as a 32-bit Windows host uses it: pgdta.dll loaded with
// LoadLibrary, its one export found by name with GetProcAddress and called
// against the in-memory store. The host DLL is shared: what the test sets in
// its records, globals and store is what the module sees.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/data_module.hpp"
#include "host/memory_store.hpp"
#include "host/runtime.hpp"

namespace {

using Entry = void (*)();

// Builds the module's full path from the directory of the running test program, so loading doesn't
// depend on the current directory.
std::wstring module_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // When the buffer is too small, Windows cuts the path and returns the buffer's size, so only a
    // smaller number means that it fits. Otherwise the loop tries again with twice the room: 260,
    // 520, 1040 characters.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Keeps the last separator. Without one, npos + 1 is 0 and the whole text goes, which leaves the
  // bare file name.
  path.erase(path.find_last_of(L"\\/") + 1);
  const std::string_view file = PGDTA_MODULE_FILE;
  // Widens the name character by character, which is right for ASCII names only.
  return path + std::wstring(file.begin(), file.end());
}

// The names and entry addresses in a loaded image's export directory.
struct ExportTable {
  std::vector<std::string> names;
  std::vector<const void*> functions;
};

// Reads the headers of the image where it is loaded: the addresses in them are offsets from its
// base, so adding `base` gives usable pointers. The module must stay loaded while the result's
// function addresses are used.
ExportTable export_table(HMODULE image) {
  const auto* base = reinterpret_cast<const unsigned char*>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The 32-bit layout of the headers, which fits because the module and this test are 32-bit; in a
  // 64-bit image the data directory lies elsewhere.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ExportTable table;
  // An address of 0 means that the image has no export directory; the table then stays empty.
  if (dir.VirtualAddress == 0) return table;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) table.names.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  // Counted apart from the names, since a function exported by ordinal alone has an entry here and
  // no name.
  for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) table.functions.push_back(base + functions[i]);
  return table;
}

// Kept outside the fixture because the stop handler is a plain function without access to it. The
// list outlives a test, so SetUp empties it.
std::vector<std::string>& stop_messages() {
  static std::vector<std::string> messages;
  return messages;
}
// Copies the text, so the list doesn't depend on how long the caller keeps its message.
void record_stop(std::string_view message) { stop_messages().emplace_back(message); }

host::Date day(int year, int month, int d) { return static_cast<host::Date>(host::day_number(year, month, d)); }

// The calling thread's records as a host positions them for one loan: capital
// and interest concepts, a 30-day interval on a 30-day payroll type, so that
// the payment-date control leaves the installment due.
void position_loan(std::string_view loan, double stored_installment, double stored_rate) {
  // These are the records of the thread that runs this function, so it must be called on the same
  // thread as the module's entry.
  host::ThreadInstances& t = host::this_thread();
  // MSP and CMP are reset whole, so nothing of an earlier loan remains. Of CPR and TNM just the
  // field below is set.
  t.MSP = host::MSP{};
  t.MSP.EMPLEADO = "E-1001";
  t.MSP.N_PRESTAMO = loan;
  t.MSP.F_INICIO = day(2024, 1, 15);
  t.MSP.Plazo = 360;
  t.MSP.Amortizacion = 30;
  t.MSP.PLAZO_DEDUC = 0;
  // A 0 here makes the module compute the installment, and a 0 in TASA makes it find the rate from
  // the concept or its currency.
  t.MSP.CUOTA = stored_installment;
  t.MSP.TASA = stored_rate;
  t.CMP = host::CMP{};
  t.CMP.Cpto_k = "K100";
  t.CMP.Cpto_i = "I200";
  t.CPR.F_Fin = day(2024, 3, 31);
  t.TNM.DIAS_PERIODO = 30.0;
}

class WindowsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(module_path().c_str());
    ASSERT_NE(module_, nullptr) << "LoadLibrary failed, error " << GetLastError();
    // The cast goes by way of void* because GetProcAddress returns a general function type that
    // doesn't match Entry.
    pgdta_ = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module_, "PGDTA@F")));
    ASSERT_NE(pgdta_, nullptr);

    // The host keeps a pointer to this fixture's store, so TearDown must take it back before the
    // fixture is destroyed.
    host::set_store(&store_);
    host::set_stop_handler(record_stop);
    stop_messages().clear();
    host::Globals& glo = host::globals();
    glo.STRING = "";
    glo.F_ID = day(2024, 3, 31);
    // A value no count of installments can give: finding -7 afterwards shows that the call left
    // NUMERO alone.
    glo.NUMERO = -7;
    glo.TAB_N.buffer = host::TAB_N{};
  }
  // GoogleTest calls this even when SetUp failed, hence the check for a module that never loaded.
  // The host's settings outlast a test, so heap, handler and store are reset here for the next
  // one.
  void TearDown() override {
    host::set_heap(nullptr, nullptr);
    host::set_stop_handler(nullptr);
    host::set_store(nullptr);
    if (module_ != nullptr) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }

  HMODULE module_ = nullptr;
  Entry pgdta_ = nullptr;
  host::MemoryStore store_;
};

TEST_F(WindowsHost, ModuleExportsPgdtaAtFAndNothingElse) {
  const ExportTable table = export_table(module_);
  EXPECT_EQ(table.names, std::vector<std::string>{"PGDTA@F"});
  // Checked beside the names, so that an export without a name would be noticed too.
  ASSERT_EQ(table.functions.size(), 1U);
  EXPECT_EQ(table.functions[0], reinterpret_cast<const void*>(pgdta_));
  // Neither the bare nor a decorated name is found.
  EXPECT_EQ(GetProcAddress(module_, "PGDTA"), nullptr);
  EXPECT_EQ(GetProcAddress(module_, "_PGDTA"), nullptr);
}

TEST_F(WindowsHost, StoredInstallmentIsSplitIntoInterestAndCapital) {
  position_loan("L-STORED", 100.0, 2.5);
  store_.balances["L-STORED"] = 1000.0;

  // Interest is 2.5 % of 1000 = 25, and the rest of the stored installment, 100 - 25 = 75, is
  // capital. Interest is posted first.
  pgdta_();

  ASSERT_EQ(store_.entries.size(), 2U);
  EXPECT_EQ(store_.entries[0].CODIGO.view(), "I200");
  EXPECT_DOUBLE_EQ(store_.entries[0].VALOR, 25.0);
  EXPECT_EQ(store_.entries[1].CODIGO.view(), "K100");
  EXPECT_DOUBLE_EQ(store_.entries[1].VALOR, 75.0);
  for (const host::TAB_N& entry : store_.entries) {
    EXPECT_EQ(entry.AUX_CODIGO.view(), "");
    EXPECT_EQ(entry.AUX_VALOR, 0.0);
  }
  ASSERT_EQ(store_.rewrites.size(), 1U);
  EXPECT_EQ(store_.rewrites[0].N_PRESTAMO.view(), "L-STORED");
  EXPECT_EQ(store_.rewrites[0].EMPLEADO.view(), "E-1001");
  EXPECT_DOUBLE_EQ(store_.rewrites[0].CUOTA, 100.0);
  EXPECT_DOUBLE_EQ(store_.rewrites[0].TASA, 2.5);
  // The exact calls in order: both settings are read before the balance. With the rate already
  // stored, no SQL is sent.
  EXPECT_EQ(store_.calls, (std::vector<std::string>{"VARCPTGEN Msp:DebugPgdta No No K100",
                                                    "VARCPTGEN Msp:CtlPag No No K100", "O_SLDMSP K100 L-STORED"}));
  EXPECT_TRUE(store_.sql.empty());
  EXPECT_TRUE(store_.rru_lines.empty());
  EXPECT_EQ(host::globals().NUMERO, -7);
}

TEST_F(WindowsHost, CurrencyRateIsTurnedIntoTheMonthlyRate) {
  position_loan("L-MONEDA", 0.0, 0.0);
  host::CMP& cmp = host::this_thread().CMP;
  // Written in mixed case here and in capitals in the refusal test; the module takes both.
  cmp.TIPO_TASA = "Moneda";
  cmp.MONEDAINT = "UF";
  cmp.TASA = 40.0;  // must not be used: the currency has a value for the start date
  store_.balances["L-MONEDA"] = 1000.0;
  const host::Date start = host::this_thread().MSP.F_INICIO;
  host::MNDC earlier;
  earlier.FECHA = start - 1;
  earlier.VALOR = 30.0;
  earlier.ORIGEN = "UF";
  host::MNDC on_start = earlier;
  on_start.FECHA = start;
  on_start.VALOR = 12.0;
  // Two dates, so the choice shows: the row of the start date counts, with 12, and not the earlier
  // one with 30, which would give about 2.21 a month.
  store_.mndc_rows = {earlier, on_start};

  pgdta_();

  EXPECT_EQ(store_.sql, std::vector<std::string>{"SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'UF' ORDER BY MNDC.FECHA"});
  ASSERT_EQ(store_.rewrites.size(), 1U);
  // The yearly 12 % as a compound monthly rate: 1.12 to the power 1/12 is 1.00948879, so 0.948879
  // %. A plain division by 12 would give 1.
  EXPECT_NEAR(store_.rewrites[0].TASA, 0.948879, 5e-7);
  ASSERT_EQ(store_.entries.size(), 2U);
  EXPECT_NEAR(store_.entries[0].VALOR, store_.rewrites[0].TASA * 10.0, 1e-9);  // one period's interest on 1000
  EXPECT_TRUE(stop_messages().empty());
}

TEST_F(WindowsHost, AnnuityInstallmentIsComputedWhenNoneIsStored) {
  position_loan("L-ANNUITY", 0.0, 0.0);
  host::this_thread().CMP.TASA = 2.0;
  store_.balances["L-ANNUITY"] = 1000.0;

  pgdta_();

  ASSERT_EQ(store_.rewrites.size(), 1U);
  // 360 days at 30 each are 12 installments: 1000 * 0.02 / (1 - 1.02^-12) = 94.559597. Of it 20 is
  // interest, which leaves 74.559597 as capital.
  EXPECT_NEAR(store_.rewrites[0].CUOTA, 94.559597, 5e-7);
  EXPECT_DOUBLE_EQ(store_.rewrites[0].TASA, 2.0);
  ASSERT_EQ(store_.entries.size(), 2U);
  EXPECT_DOUBLE_EQ(store_.entries[0].VALOR, 20.0);
  EXPECT_NEAR(store_.entries[1].VALOR, 74.559597, 5e-7);
  EXPECT_TRUE(store_.sql.empty());
  EXPECT_EQ(host::globals().NUMERO, -7);
}

TEST_F(WindowsHost, RunTypeCCountsPaidInstallmentsAndPostsNothing) {
  position_loan("L-COUNT", 50.0, 1.0);
  host::this_thread().CMP.TASA = 2.0;
  store_.balances["L-COUNT"] = 1000.0;
  // The first letter selects the run type, in lower case as well; the text behind it doesn't
  // disturb that.
  host::globals().STRING = "c  recalculation";
  // 95 days hold three whole 30-day intervals, so NUMERO becomes 3; the 5 days left over don't
  // count.
  host::globals().F_ID = host::this_thread().MSP.F_INICIO + 95;

  pgdta_();

  EXPECT_EQ(host::globals().NUMERO, 3);
  EXPECT_TRUE(store_.entries.empty());
  ASSERT_EQ(store_.rewrites.size(), 1U);
  // Computed anew over the 12 - 3 = 9 installments left, at the concept's rate: 1000 * 0.02 / (1 -
  // 1.02^-9) = 122.515437. The stored installment of 50 and rate of 1 are not used.
  EXPECT_NEAR(store_.rewrites[0].CUOTA, 122.515437, 5e-7);
}

TEST_F(WindowsHost, TraceLinesReachTheHostLogAsFixedLines) {
  position_loan("L-TRACE", 100.0, 2.5);
  store_.settings["Msp:DebugPgdta"] = "1";
  store_.balances["L-TRACE"] = 1000.0;

  pgdta_();

  ASSERT_EQ(store_.rru_lines.size(), 3U);
  // Lines are filled up to a fixed 1500 characters, so the checks below trim the end or compare
  // just the beginning.
  for (const std::string& line : store_.rru_lines) EXPECT_EQ(line.size(), 1500U);
  // The loan number follows "PGDTa" with no blank between.
  const std::string start = " INICIA PGDTaL-TRACE EMPLEADO E-1001  msp:f_inicio " + host::format_date(day(2024, 1, 15));
  EXPECT_EQ(host::rtrim(store_.rru_lines[0]), start);
  // rfind from position 0 can match only at the start of the line, so this tests a prefix.
  EXPECT_EQ(store_.rru_lines[1].rfind(" SldTtl$ 1000 loc:tasa 2.5 Vlr$ 25 CMP:Cpto_i I200 CuotaInt$ 25", 0), 0U)
      << store_.rru_lines[1].substr(0, 120);
}

TEST_F(WindowsHost, RefusedCurrencyRequestStopsWithTheHostMessage) {
  position_loan("L-REFUSED", 0.0, 0.0);
  host::CMP& cmp = host::this_thread().CMP;
  cmp.TIPO_TASA = "MONEDA";
  cmp.MONEDAINT = "UF";
  store_.refuse_sql = host::SqlRefusal{"no such table", "driver: MNDC missing"};

  pgdta_();

  // One message made of the refusal's first text, the table's name and the driver's text. The loan
  // isn't rewritten after it.
  EXPECT_EQ(stop_messages(), std::vector<std::string>{"no such table MNDC driver: MNDC missing"});
  EXPECT_TRUE(store_.rewrites.empty());
}

void* no_memory(std::size_t) { return nullptr; }

TEST_F(WindowsHost, WithoutMemoryForItsWorkingDataTheCallChangesNothing) {
  position_loan("L-NOMEM", 100.0, 2.5);
  store_.balances["L-NOMEM"] = 1000.0;
  // Replaces the allocation with one that fails. It is undone right after the call, before the
  // checks, and again in TearDown.
  host::set_heap(no_memory, nullptr);
  pgdta_();
  host::set_heap(nullptr, nullptr);
  // Not even a setting was read, so the memory is asked for before the first call to the store.
  EXPECT_TRUE(store_.calls.empty());
  EXPECT_TRUE(store_.entries.empty());
  EXPECT_TRUE(store_.rewrites.empty());
}

// Each thread has its own records in the host DLL, and calls run whole one
// after the other.
TEST_F(WindowsHost, ThreadsCallWithTheirOwnRecordsOneCallAfterTheOther) {
  constexpr int kThreads = 6;
  constexpr int kCalls = 20;
  store_.settings["Msp:DebugPgdta"] = "1";
  for (int i = 0; i < kThreads; ++i) store_.balances["L-T" + std::to_string(i)] = 1000.0;
  // Positions the main thread's own records, which the last check finds unchanged; this thread
  // doesn't call the module here.
  position_loan("L-MAIN", 0.0, 0.0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i] {
      // Must run inside the thread, as the records belong to whichever thread sets them. The
      // installment identifies the thread: 100 for thread 0, 400 for thread 3.
      position_loan("L-T" + std::to_string(i), 100.0 * (i + 1), 2.5);
      for (int c = 0; c < kCalls; ++c) pgdta_();
    });
  }
  for (std::thread& t : threads) t.join();

  // 6 threads of 20 calls make 120 rewrites; fewer would mean that calls were lost.
  ASSERT_EQ(store_.rewrites.size(), std::size_t{kThreads} * kCalls);
  for (const host::MSP& loan : store_.rewrites) {
    // The thread's number stands behind the three characters "L-T". An installment that doesn't
    // fit it would come from another thread's records.
    const int i = std::stoi(std::string(loan.N_PRESTAMO.view().substr(3)));
    EXPECT_DOUBLE_EQ(loan.CUOTA, 100.0 * (i + 1)) << loan.N_PRESTAMO.view();
  }
  // A call's three lines stay together and are all of that call's loan.
  ASSERT_EQ(store_.rru_lines.size(), std::size_t{kThreads} * kCalls * 3);
  for (std::size_t i = 0; i < store_.rru_lines.size(); i += 3) {
    // " INICIA PGDTa" is 13 characters long, and a loan such as L-T3 takes the next 4. This holds
    // for one-digit threads, so kThreads can't go above 10.
    const std::string loan = store_.rru_lines[i].substr(13, 4);
    const int n = std::stoi(loan.substr(3));
    EXPECT_EQ(store_.rru_lines[i].rfind(" INICIA PGDTa" + loan + " EMPLEADO ", 0), 0U);
    EXPECT_EQ(store_.rru_lines[i + 1].rfind(" SldTtl$ 1000 loc:tasa 2.5 Vlr$ 25 ", 0), 0U);
    // The installment ties the third line to the loan of the first: for L-T3 it must read 400.
    EXPECT_EQ(store_.rru_lines[i + 2].rfind(" Cuota$ " + std::to_string(100 * (n + 1)) + " CuotaInt$ 25 ", 0), 0U)
        << store_.rru_lines[i + 2].substr(0, 80);
  }
  ASSERT_EQ(store_.entries.size(), std::size_t{kThreads} * kCalls * 2);
  // Entries don't name their loan here, but interest and capital must alternate; two calls running
  // into each other could break the pairs.
  for (std::size_t i = 0; i + 1 < store_.entries.size(); i += 2) {
    EXPECT_EQ(store_.entries[i].CODIGO.view(), "I200");
    EXPECT_EQ(store_.entries[i + 1].CODIGO.view(), "K100");
  }
  // This thread's records were not touched by the others.
  EXPECT_EQ(host::this_thread().MSP.N_PRESTAMO.view(), "L-MAIN");
}

}  // namespace
