// Cost of one call of PGDTA, the host's own work left aside.
#include <benchmark/benchmark.h>

#include "host/data_module.hpp"
#include "pgdta/export.hpp"

namespace {

// A store that keeps nothing, so that the measure is the module's.
class NullStore final : public host::Store {
 public:
  const char* debug = "No";
  bool rewrite(const host::MSP&) noexcept override { return true; }
  bool add(const host::RRU&) noexcept override { return true; }
  bool append(const host::TAB_N&) noexcept override { return true; }
  std::unique_ptr<host::MndcResult> query(std::string_view, host::SqlRefusal&) noexcept override {
    return std::make_unique<Rows>();
  }
  std::string setting(std::string_view name, std::string_view fallback, std::string_view,
                      std::string_view) noexcept override {
    return name == "Msp:DebugPgdta" ? std::string(debug) : std::string(fallback);
  }
  double balance(std::string_view, std::string_view) noexcept override { return 1000.0; }

 private:
  struct Rows final : host::MndcResult {
    int left = 24;
    bool next(host::MNDC& into) noexcept override {
      if (left == 0) return false;
      --left;
      into.FECHA = 738'000 + left;  // the loan's start date is the last of them
      into.VALOR = 12.0;
      return true;
    }
  };
};

void position(bool stored, const char* source) {
  host::ThreadInstances& t = host::this_thread();
  t.MSP.N_PRESTAMO = "P-000001";
  t.MSP.EMPLEADO = "E-0001";
  t.MSP.F_INICIO = 738'000;
  t.MSP.Plazo = 360;
  t.MSP.Amortizacion = 30;
  t.MSP.CUOTA = stored ? 100.0 : 0.0;
  t.MSP.TASA = 2.5;
  t.TNM.DIAS_PERIODO = 30.0;
  t.CMP.Cpto_k = "CAP";
  t.CMP.Cpto_i = "INT";
  t.CMP.TASA = 2.0;
  t.CMP.TIPO_TASA = source;
  t.CMP.MONEDAINT = "USD";
}

void run(benchmark::State& state, bool stored, const char* source, const char* debug) {
  NullStore store;
  store.debug = debug;
  host::set_store(&store);
  for (auto _ : state) {
    position(stored, source);
    PGDTA();
  }
  host::set_store(nullptr);
}

void BM_StoredInstallment(benchmark::State& s) { run(s, true, "", "No"); }
void BM_ComputedInstallment(benchmark::State& s) { run(s, false, "", "No"); }
void BM_CurrencyRate(benchmark::State& s) { run(s, false, "Moneda", "No"); }
void BM_CurrencyRateTraced(benchmark::State& s) { run(s, false, "Moneda", "1"); }

BENCHMARK(BM_StoredInstallment);
BENCHMARK(BM_ComputedInstallment);
BENCHMARK(BM_CurrencyRate);
BENCHMARK(BM_CurrencyRateTraced);

}  // namespace

BENCHMARK_MAIN();
