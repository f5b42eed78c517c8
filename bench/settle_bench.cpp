// The time to settle a generated period, through the module, in one
// transaction, on an SQLite file and, when PGDTA_BENCH_PG gives a connection
// URI, on that PostgreSQL database side by side. Each iteration replaces the
// run of the one before.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "generator.hpp"
#include "module.hpp"
#include "settle.hpp"
#include "store/database.hpp"

namespace {

void settle_loans(benchmark::State& state, const std::string& where) {
  const auto loans = state.range(0);
  bench::generate(where, loans);
  const app::Module module(app::module_path(std::nullopt));
  const std::unique_ptr<store::Database> db = store::open(where);
  app::SettleOptions options;
  options.period = bench::kPeriod;
  options.progress = false;
  std::size_t settled = 0;
  for (auto _ : state) {
    const app::RunReport report = app::settle(*db, module, options);
    settled = report.loans.size();
    benchmark::DoNotOptimize(settled);
  }
  state.counters["loans"] = static_cast<double>(settled);
  state.counters["loans/s"] = benchmark::Counter(static_cast<double>(settled) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_SettleSqlite(benchmark::State& state) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("pgdta-bench-" + std::to_string(state.range(0)) + ".db")).string();
  settle_loans(state, path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_SettleSqlite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SettlePostgres(benchmark::State& state) {
  const char* uri = std::getenv("PGDTA_BENCH_PG");
  if (uri == nullptr || *uri == '\0') {
    state.SkipWithError("PGDTA_BENCH_PG is not set: give it a postgresql:// URI of a database to fill");
    return;
  }
  settle_loans(state, uri);
}
BENCHMARK(BM_SettlePostgres)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
