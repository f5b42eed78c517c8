// A host application of its own, built against an installed pgdta: it keeps
// what the module hands over in memory, loads the module and runs the worked
// example of the posting run on one loan.
//
//   host MODULE-FILE
//
// Exits 0 when the module posted and rewrote what the example says, 1 when
// not, 2 when the module cannot be loaded.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <pgdta/host/data_module.hpp>
#include <pgdta/host/store.hpp>
#include <pgdta/version.hpp>

namespace {

// What the module hands over, kept in lists; settings give their fallback,
// every loan owes 1000, and there is no currency table.
class ListStore final : public host::Store {
 public:
  std::vector<host::TAB_N> entries;
  std::vector<host::MSP> rewrites;

  bool rewrite(const host::MSP& loan) noexcept override { return keep(rewrites, loan); }
  bool add(const host::RRU&) noexcept override { return true; }
  bool append(const host::TAB_N& entry) noexcept override { return keep(entries, entry); }
  std::unique_ptr<host::MndcResult> query(std::string_view, host::SqlRefusal& refusal) noexcept override {
    refusal.error = "this host has no currency table";
    return nullptr;
  }
  std::string setting(std::string_view, std::string_view fallback, std::string_view,
                      std::string_view) noexcept override {
    try {
      return std::string(fallback);
    } catch (const std::bad_alloc&) {
      return {};
    }
  }
  double balance(std::string_view, std::string_view) noexcept override { return 1000.0; }

 private:
  template <typename T>
  static bool keep(std::vector<T>& into, const T& value) noexcept {
    try {
      into.push_back(value);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODULE-FILE\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load the module %s: %s\n", argv[1], dlerror());
    return 2;
  }
  auto* pgdta = reinterpret_cast<void (*)()>(dlvsym(module, "PGDTA", "F"));
  if (pgdta == nullptr) {
    std::fprintf(stderr, "the module %s does not export PGDTA@F\n", argv[1]);
    return 2;
  }

  ListStore store;
  host::set_store(&store);
  // A stored installment of 100 at 2.5 percent on a balance of 1000.
  host::ThreadInstances& records = host::this_thread();
  records.MSP.N_PRESTAMO = "L1";
  records.MSP.Amortizacion = 30;
  records.MSP.CUOTA = 100.0;
  records.MSP.TASA = 2.5;
  records.TNM.DIAS_PERIODO = 30.0;
  records.CMP.Cpto_k = "CAP";
  records.CMP.Cpto_i = "INT";
  host::globals().STRING = "";
  pgdta();
  host::set_store(nullptr);

  bool ok = store.entries.size() == 2 && store.rewrites.size() == 1;
  for (const host::TAB_N& e : store.entries) std::printf("posted %s %g\n", e.CODIGO.str().c_str(), e.VALOR);
  if (ok) {
    ok = store.entries[0].CODIGO.view() == "INT" && store.entries[0].VALOR == 25.0 &&
         store.entries[1].CODIGO.view() == "CAP" && store.entries[1].VALOR == 75.0 &&
         store.rewrites[0].CUOTA == 100.0 && store.rewrites[0].TASA == 2.5;
  }
  std::printf("pgdta %s: %s\n", PGDTA_VERSION_STRING,
              ok ? "interest 25 and capital 75 posted, loan rewritten" : "not the worked example");
  return ok ? 0 : 1;
}
