// Cost of one call of PGDTA, the host's own work left aside, beside the floor
// of the arithmetic alone. Ends with the table of ratios, from medians of
// interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "host/data_module.hpp"
#include "pgdta/export.hpp"
#include "ratio_table.hpp"

namespace {

// A store that keeps nothing, so that the measure is the module's. Its
// currency rows are made one by one, or, when `kept` holds rows, handed over
// ready as a store that keeps them does.
class NullStore final : public host::Store {
 public:
  std::string debug = "No";
  std::vector<host::MNDC> kept;
  bool rewrite(const host::MSP&) noexcept override { return true; }
  bool add(const host::RRU&) noexcept override { return true; }
  bool append(const host::TAB_N&) noexcept override { return true; }
  std::unique_ptr<host::MndcResult> query(std::string_view, host::SqlRefusal&) noexcept override {
    if (!kept.empty()) return std::make_unique<Kept>(kept);
    return std::make_unique<Rows>();
  }
  std::string setting(std::string_view name, std::string_view fallback, std::string_view,
                      std::string_view) noexcept override {
    return name == "Msp:DebugPgdta" ? debug : std::string(fallback);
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
  struct Kept final : host::MndcResult {
    explicit Kept(const std::vector<host::MNDC>& r) : rows(r) {}
    const std::vector<host::MNDC>& rows;
    bool given = false;
    bool next(host::MNDC&) noexcept override { return false; }
    std::span<const host::MNDC> take_ready() noexcept override {
      if (given) return {};
      given = true;
      return rows;
    }
  };
};

// Daily values over 20 years, ending on the loan's start date; the loan whose
// start is the first of them stops at once.
constexpr int kDays = 7305;
std::vector<host::MNDC> daily_values(int first_day) {
  std::vector<host::MNDC> rows(kDays);
  for (int d = 0; d < kDays; ++d) {
    rows[static_cast<std::size_t>(d)].FECHA = first_day + d;
    rows[static_cast<std::size_t>(d)].VALOR = 8.0 + d % 50 * 0.1;
    rows[static_cast<std::size_t>(d)].ORIGEN = "USD";
  }
  return rows;
}

void position(bool stored, const char* source) {
  host::ThreadInstances& t = host::this_thread();
  t.MSP.N_PRESTAMO = "P-000001";
  t.MSP.EMPLEADO = "E-0001";
  t.MSP.F_INICIO = 738'000;
  t.MSP.Plazo = 360;
  t.MSP.Amortizacion = 30;
  t.TNM.DIAS_PERIODO = 30.0;
  t.CMP.Cpto_k = "CAP";
  t.CMP.Cpto_i = "INT";
  t.CMP.TASA = 2.0;
  t.CMP.TIPO_TASA = source;
  t.CMP.MONEDAINT = "USD";
  t.MSP.CUOTA = stored ? 100.0 : 0.0;
  t.MSP.TASA = 2.5;
}

void run(benchmark::State& state, bool stored, const char* source, const char* debug,
         std::vector<host::MNDC> kept = {}) {
  NullStore store;
  store.debug = debug;
  store.kept = std::move(kept);
  host::set_store(&store);
  position(stored, source);
  host::MSP& msp = host::this_thread().MSP;
  const double cuota = msp.CUOTA;
  for (auto _ : state) {
    // The call writes installment and rate back; the next one starts as this one did.
    msp.CUOTA = cuota;
    msp.TASA = 2.5;
    PGDTA();
  }
  host::set_store(nullptr);
}

void BM_StoredInstallment(benchmark::State& s) { run(s, true, "", "No"); }
void BM_ComputedInstallment(benchmark::State& s) { run(s, false, "", "No"); }
void BM_CurrencyRate(benchmark::State& s) { run(s, false, "Moneda", "No"); }
void BM_CurrencyRateTraced(benchmark::State& s) { run(s, false, "Moneda", "1"); }
void BM_KeptRowsFirst(benchmark::State& s) { run(s, false, "Moneda", "No", daily_values(738'000)); }
void BM_KeptRows20Years(benchmark::State& s) { run(s, false, "Moneda", "No", daily_values(738'000 - kDays + 1)); }

// The floors: the arithmetic of an installment alone, on values the compiler
// cannot see through. For a stored installment the goal sets it at two pow
// (an annual rate turned monthly, and the annuity factor); for an installment
// computed at a fixed rate at the annuity factor's one pow. Each gives the
// installment's capital part.
inline double capital_one_pow(double rate, double periods, double balance) {
  const double i = rate / 100.0;
  const double installment = balance / ((1.0 - 1.0 / std::pow(1.0 + i, periods)) / i);
  return installment - i * balance;
}

inline double capital_two_pow(double annual, double periods, double balance) {
  const double monthly = (std::pow(1.0 + annual / 100.0, 1.0 / 12.0) - 1.0) * 100.0;
  return capital_one_pow(monthly, periods, balance);
}

using Arithmetic = double (*)(double, double, double);

template <Arithmetic capital_of>
void floor_of(benchmark::State& state, double rate) {
  double periods = 12.0;
  double balance = 1000.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rate);
    benchmark::DoNotOptimize(periods);
    benchmark::DoNotOptimize(balance);
    double capital = capital_of(rate, periods, balance);
    benchmark::DoNotOptimize(capital);
  }
}

// A second floor, shown beside the one above and never in its place: the
// same arithmetic with each iteration's rate waiting for the result of the one
// before, as one call must use its installment at once, so that iterations
// cannot overlap.
template <Arithmetic capital_of>
void chained_floor_of(benchmark::State& state, double rate) {
  double periods = 12.0;
  double balance = 1000.0;
  double capital = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(periods);
    benchmark::DoNotOptimize(balance);
    benchmark::DoNotOptimize(capital);  // may have changed, as far as the compiler knows
    capital = capital_of(rate + (capital - capital), periods, balance);
  }
}

void BM_FloorTwoPow(benchmark::State& s) { floor_of<capital_two_pow>(s, 12.0); }
void BM_FloorOnePow(benchmark::State& s) { floor_of<capital_one_pow>(s, 2.0); }
void BM_ChainedFloorTwoPow(benchmark::State& s) { chained_floor_of<capital_two_pow>(s, 12.0); }
void BM_ChainedFloorOnePow(benchmark::State& s) { chained_floor_of<capital_one_pow>(s, 2.0); }

BENCHMARK(BM_FloorTwoPow);
BENCHMARK(BM_FloorOnePow);
BENCHMARK(BM_ChainedFloorTwoPow);
BENCHMARK(BM_ChainedFloorOnePow);
BENCHMARK(BM_StoredInstallment);
BENCHMARK(BM_ComputedInstallment);
BENCHMARK(BM_CurrencyRate);
BENCHMARK(BM_CurrencyRateTraced);
BENCHMARK(BM_KeptRowsFirst);
BENCHMARK(BM_KeptRows20Years);

// Shows the runs as the console does, and keeps each benchmark's median time
// per iteration, in nanoseconds (every benchmark here reports nanoseconds).
class Collector final : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
        ns[r.run_name.function_name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string nanoseconds(double v) { return fmt::format("{:.1f} ns", v); }

}  // namespace

int main(int argc, char** argv) {
  // Unless told otherwise: repetitions interleaved at random, so that a slow
  // moment of the machine falls on every measure alike.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=7";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string min_time = "--benchmark_min_time=0.2";
  std::string aggregates = "--benchmark_display_aggregates_only=true";
  bool given_repetitions = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--benchmark_repetitions")) given_repetitions = true;
  }
  if (!given_repetitions) {
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), min_time.data(), aggregates.data()});
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::vector<bench::RatioRow> rows;
  const auto add = [&](const char* what, const char* name, const char* floor, std::optional<double> goal) {
    const auto a = collector.ns.find(name);
    const auto b = collector.ns.find(floor);
    if (a == collector.ns.end() || b == collector.ns.end()) return;
    rows.push_back({what, nanoseconds(a->second), nanoseconds(b->second), a->second / b->second, goal});
  };
  // The goals are against the floors as one chain: one call cannot overlap
  // its own arithmetic. The overlapped floors are shown beside them.
  add("one call, stored installment (floor: two pow as one chain)", "BM_StoredInstallment", "BM_ChainedFloorTwoPow",
      1.2);
  add("one call, computed at a fixed rate (floor: one pow as one chain)", "BM_ComputedInstallment",
      "BM_ChainedFloorOnePow", 2.0);
  add("the same, stored (beside: two pow, overlapped)", "BM_StoredInstallment", "BM_FloorTwoPow", std::nullopt);
  add("the same, computed (beside: one pow, overlapped)", "BM_ComputedInstallment", "BM_FloorOnePow", std::nullopt);
  add("one call, currency rate over 24 values (floor: two pow)", "BM_CurrencyRate", "BM_FloorTwoPow", std::nullopt);
  add("the same with tracing on (floor: two pow)", "BM_CurrencyRateTraced", "BM_FloorTwoPow", std::nullopt);
  if (!rows.empty()) bench::print_ratio_table("Medians of the repetitions:", rows);
  if (collector.ns.contains("BM_KeptRowsFirst") && collector.ns.contains("BM_KeptRows20Years")) {
    fmt::print("one row fetched from kept rows (20 years of daily values, over those of one): {:.2f} ns\n",
               (collector.ns["BM_KeptRows20Years"] - collector.ns["BM_KeptRowsFirst"]) / (kDays - 1));
  }
  return 0;
}
