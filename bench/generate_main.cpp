// pgdta-bench-gen: writes a generated payroll database for timing runs.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "generator.hpp"

int main(int argc, char** argv) {
  CLI::App cli{"Generate a payroll database of many loans"};
  std::string path;
  std::int64_t loans = 100000;
  cli.add_option("--db", path, "database file or postgresql:// URI, replaced")->required();
  cli.add_option("--loans", loans, "number of loans")->capture_default_str()->check(CLI::PositiveNumber);
  CLI11_PARSE(cli, argc, argv);
  try {
    bench::generate(path, loans);
  } catch (const std::exception& e) {
    fmt::print(stderr, "pgdta-bench-gen: {}\n", e.what());
    return 1;
  }
  fmt::print("{}: {} loans; settle with: pgdta settle --db {} --period {}\n", path, loans, path, bench::kPeriod);
  return 0;
}
