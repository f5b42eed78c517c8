// The time to settle a generated period, through the module, in one
// transaction. Each iteration replaces the run of the one before.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "generator.hpp"
#include "host/sqlite/db.hpp"
#include "module.hpp"
#include "settle.hpp"

namespace {

void BM_Settle(benchmark::State& state) {
  const auto loans = state.range(0);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("pgdta-bench-" + std::to_string(loans) + ".db")).string();
  bench::generate(path, loans);
  const app::Module module(app::module_path(std::nullopt));
  host::sqlite::Db db(path, host::sqlite::Db::Mode::existing);
  app::SettleOptions options;
  options.period = bench::kPeriod;
  options.progress = false;
  std::size_t settled = 0;
  for (auto _ : state) {
    const app::RunReport report = app::settle(db, module, options);
    settled = report.loans.size();
    benchmark::DoNotOptimize(settled);
  }
  state.counters["loans"] = static_cast<double>(settled);
  state.counters["loans/s"] =
      benchmark::Counter(static_cast<double>(settled) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  std::filesystem::remove(path);
}
BENCHMARK(BM_Settle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
