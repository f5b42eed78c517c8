// pgdta-bench-gen: writes a generated payroll database for timing runs.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <map>

#include "generator.hpp"

// Turns the command line into a bench::Shape and a target path, then hands both to
// bench::generate, which does all the work. The options write straight into the fields of `shape`,
// so the defaults shown in the help are the struct's own. A bad option returns from CLI11_PARSE
// before any database is touched.
int main(int argc, char** argv) {
  CLI::App cli{"Generate a payroll database of many loans"};
  std::string path;
  bench::Shape shape;
  const std::map<std::string, bench::Rates> rates{
      {"mixed", bench::Rates::mixed}, {"fixed", bench::Rates::fixed}, {"currency", bench::Rates::currency}};
  cli.add_option("--db", path, "database file, or postgresql:// URI whose payroll tables are replaced")->required();
  cli.add_option("--loans", shape.loans, "number of loans")->capture_default_str()->check(CLI::PositiveNumber);
  cli.add_option("--rates", shape.rates,
                 "mixed: stored installments, fixed and indexed rates; fixed: every rate fixed; currency: every rate "
                 "indexed on a currency")
      ->transform(CLI::CheckedTransformer(rates))
      ->default_str("mixed");
  cli.add_option("--years", shape.years,
                 "years of daily currency values, up to 31 December before the first closed period")
      ->capture_default_str()
      ->check(CLI::Range(1, 200));
  cli.add_option("--history", shape.history,
                 "closed 15-day periods before the period to settle, with the runs, postings and results their "
                 "settles and closes would leave; the last ends on 31 January 2024")
      ->capture_default_str()
      ->check(CLI::Range(1, bench::kMaxHistory));
  CLI11_PARSE(cli, argc, argv);
  // What generate throws, whether from its own range check or from deleting the old file, ends as
  // one line on stderr and exit code 1.
  try {
    bench::generate(path, shape);
  } catch (const std::exception& e) {
    fmt::print(stderr, "pgdta-bench-gen: {}\n", e.what());
    return 1;
  }
  // Reached only on success, so the settle command it prints names a database whose load has been
  // committed.
  fmt::print("{}: {} loans, {} closed period{}; settle with: pgdta settle --db {} --period {}\n", path, shape.loans, shape.history,
             shape.history == 1 ? "" : "s", path, bench::kPeriod);
  return 0;
}
