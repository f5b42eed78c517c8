// pgdta_settle_bench: `pgdta settle` on generated databases, each beside its
// floor, in interleaved rounds; ends with the table of ratios of the medians.
//   - the settle of mixed loans against pgdta-settle-floor, which does the
//     same reads and writes with the sqlite3 C API and nothing else;
//   - loans indexed on a currency with daily values over 1, 5 and 20 years
//     against the same loans at a fixed rate;
//   - with --pg, the same settle on PostgreSQL against pgdta-settle-floor-pg,
//     its reads and writes with libpq alone, and against the settle on SQLite;
//   - with --memory, the peak memory of a settle of ten times the loans;
//   - with --history, the settle of all loans and of one after each number
//     of closed periods given, against the same after the first number;
//     with --no-integrity-check also each of them without the file check.
// Each run is a child process on a fresh copy of its database, measured by
// its processor time and peak memory.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "generator.hpp"
#include "store/database.hpp"
#include "store/sqlite/db.hpp"
#include "ratio_table.hpp"

namespace {
namespace fs = std::filesystem;

using bench::Measure;
using bench::run_child;

// One thing timed: a program on a copy of a database.
struct Case {
  std::string name;
  fs::path source;
  bool floor = false;  // pgdta-settle-floor rather than pgdta settle
  fs::path work;
  std::vector<Measure> runs;
  std::string loan{};  // settles this loan alone when given
  bool no_file_check = false;  // --no-integrity-check

  Measure run() {
    fs::copy_file(source, work, fs::copy_options::overwrite_existing);
    // On disk before the clock starts: the run's commit is to write its own
    // pages, not the copy's.
    const int fd = open(work.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) throw std::runtime_error("cannot write " + work.string() + " to disk");
    close(fd);
    if (floor) return run_child({PGDTA_SETTLE_FLOOR, work.string(), bench::kPeriod});
    std::vector<std::string> args{PGDTA_PROGRAM, "settle", "--db", work.string(), "--period", bench::kPeriod,
                                  "--format", "csv", "--no-progress", "--module", PGDTA_MODULE_FILE};
    if (!loan.empty()) args.insert(args.end(), {"--loan", loan});
    if (no_file_check) args.emplace_back("--no-integrity-check");
    return run_child(args);
  }
  [[nodiscard]] double median_of(double Measure::*field) const {
    std::vector<double> v;
    for (const Measure& m : runs) v.push_back(m.*field);
    return bench::median(v);
  }
  [[nodiscard]] double seconds() const { return median_of(&Measure::seconds); }
  [[nodiscard]] double wall() const { return median_of(&Measure::wall); }
  [[nodiscard]] double peak_mib() const { return median_of(&Measure::peak_mib); }
};

// pgdta settle, or its libpq floor, on a PostgreSQL database whose payroll is
// generated afresh before each run, as each SQLite run starts from a fresh
// copy.
struct ServerCase {
  std::string uri;
  bench::Shape shape;
  bool floor = false;  // pgdta-settle-floor-pg rather than pgdta settle
  std::vector<Measure> runs;
  std::string posted;  // what the last run posted

  Measure run() {
    bench::generate(uri, shape);
    const Measure m = floor ? run_child({PGDTA_SETTLE_FLOOR_PG, uri, bench::kPeriod})
                            : run_child({PGDTA_PROGRAM, "settle", "--db", uri, "--period", bench::kPeriod, "--format",
                                         "csv", "--no-progress", "--module", PGDTA_MODULE_FILE});
    const std::unique_ptr<store::Database> db = store::open(uri, {});
    store::Stmt s = db->prepare(
        "SELECT count(*), sum(BOOKED) FROM TAB_N WHERE RUN_ID = (SELECT max(ID) FROM RUN WHERE CPR_ID = ?1)");
    s.bind(1, bench::kPeriod);
    s.step();
    posted = fmt::format("{} ({:.2f})", s.integer(0), s.real(1));
    return m;
  }
  [[nodiscard]] double wall() const {
    std::vector<double> v;
    for (const Measure& m : runs) v.push_back(m.wall);
    return bench::median(v);
  }
};

// Loans whose results differ between the settle and the floor, and the
// postings of each.
std::string compare(const fs::path& settled, const fs::path& floor) {
  store::sqlite::Db db(settled.string(), store::sqlite::Db::Mode::existing);
  auto attach = db.prepare("ATTACH ?1 AS f");
  attach.bind(1, floor.string()).run();
  auto differ = db.prepare(
      "SELECT count(*) FROM RESULT a LEFT JOIN f.RESULT b ON b.RUN_ID = a.RUN_ID AND b.N_PRESTAMO = a.N_PRESTAMO "
      "WHERE a.RUN_ID IN (SELECT ID FROM RUN WHERE CPR_ID = '2024-02-15') AND (b.N_PRESTAMO IS NULL OR a.CUOTA IS NOT b.CUOTA OR a.TASA IS NOT b.TASA "
      "OR a.REWRITTEN IS NOT b.REWRITTEN OR a.DUE IS NOT b.DUE OR a.INTERES IS NOT b.INTERES "
      "OR a.CAPITAL IS NOT b.CAPITAL)");
  differ.step();
  const std::int64_t loans = differ.integer(0);
  auto postings = db.prepare(
      "SELECT (SELECT count(*) FROM TAB_N WHERE RUN_ID > ?1), (SELECT total(VALOR) FROM TAB_N WHERE RUN_ID > ?1), "
      "(SELECT count(*) FROM f.TAB_N WHERE RUN_ID > ?1), (SELECT total(VALOR) FROM f.TAB_N WHERE RUN_ID > ?1)");
  auto closed = db.prepare("SELECT max(ID) FROM RUN WHERE CPR_ID <> '2024-02-15'");
  closed.step();
  postings.bind(1, closed.integer(0));
  postings.step();
  return fmt::format("{} loans with results that differ; postings {} ({:.2f}) by pgdta, {} ({:.2f}) by the floor",
                     loans, postings.integer(0), postings.real(1), postings.integer(2), postings.real(3));
}

std::string seconds(double s) { return fmt::format("{:.2f} s", s); }
std::string mib(double m) { return fmt::format("{:.0f} MiB", m); }

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Time pgdta settle against its floors"};
  std::int64_t loans = 100000;
  int rounds = 5;
  bool memory = false;
  std::string dir_option;
  std::string server;
  std::vector<int> history;
  bool history_unchecked = false;
  cli.add_option("--loans", loans, "loans of each database")->capture_default_str()->check(CLI::PositiveNumber);
  cli.add_option("--rounds", rounds, "rounds; the medians are shown")->capture_default_str()->check(CLI::PositiveNumber);
  cli.add_flag("--memory", memory, "also settle ten times the loans once, for the peak memory");
  cli.add_option("--dir", dir_option, "folder for the databases (default: a new one in the temporary folder)");
  cli.add_option("--pg", server,
                 "also settle the mixed loans in this PostgreSQL database (a postgresql:// URI; its payroll tables "
                 "are replaced), beside the same settle on SQLite")
      ->envname("PGDTA_BENCH_PG");
  cli.add_option("--history", history,
                 "also settle the mixed loans, and one of them, after each of these numbers of closed periods "
                 "(e.g. 1,24,96), each beside the same after the first number")
      ->delimiter(',')
      ->check(CLI::Range(1, bench::kMaxHistory));
  cli.add_flag("--no-integrity-check", history_unchecked,
               "with --history, also settle each without first checking the file (pgdta settle --no-integrity-check)");
  CLI11_PARSE(cli, argc, argv);

  try {
    fs::path dir = dir_option;
    if (dir.empty()) {
      std::string tmpl = (fs::temp_directory_path() / "pgdta-settle-bench-XXXXXX").string();
      if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
      dir = tmpl;
    }
    fs::create_directories(dir);
    const auto db = [&](const std::string& name, bench::Shape shape) {
      const fs::path path = dir / (name + ".db");
      fmt::print(stderr, "generating {} ({} loans)\n", path.string(), shape.loans);
      bench::generate(path.string(), shape);
      return path;
    };
    const fs::path mixed = db("mixed", {loans, bench::Rates::mixed, 1});
    const fs::path fixed = db("fixed", {loans, bench::Rates::fixed, 20});
    std::vector<Case> cases{{"pgdta settle, mixed", mixed, false, dir / "work-settle.db", {}},
                            {"floor, mixed", mixed, true, dir / "work-floor.db", {}},
                            {"pgdta settle, fixed rates", fixed, false, dir / "work-fixed.db", {}}};
    ServerCase pg{server, {loans, bench::Rates::mixed, 1}, false, {}, {}};
    ServerCase pg_floor{server, {loans, bench::Rates::mixed, 1}, true, {}, {}};
    for (int years : {1, 5, 20}) {
      const std::string name = fmt::format("currency-{}y", years);
      cases.push_back({fmt::format("pgdta settle, indexed, {} year{}", years, years == 1 ? "" : "s"),
                       db(name, {loans, bench::Rates::currency, years}),
                       false, dir / ("work-" + name + ".db"), {}});
    }

    // Beside the settles of the first history, those of each later one.
    const std::size_t history_from = cases.size();
    const std::size_t per_history = history_unchecked ? 4 : 2;
    for (const int k : history) {
      const fs::path source = db(fmt::format("history-{}", k), {loans, bench::Rates::mixed, 1, k});
      for (const bool unchecked : {false, true}) {
        if (unchecked && !history_unchecked) continue;
        // One work copy for each history: each run starts from a fresh one.
        const std::string no_check = unchecked ? " --no-integrity-check" : "";
        const fs::path work = dir / fmt::format("work-history-{}.db", k);
        cases.push_back({fmt::format("pgdta settle{}, {} closed", no_check, k), source, false, work, {}, "",
                         unchecked});
        cases.push_back({fmt::format("pgdta settle --loan{}, {} closed", no_check, k), source, false, work, {},
                         fmt::format("L{:07}", loans / 2), unchecked});
      }
    }

    std::string agreement;
    for (int r = 0; r < rounds; ++r) {
      fmt::print(stderr, "round {} of {}\n", r + 1, rounds);
      for (Case& c : cases) c.runs.push_back(c.run());
      if (!server.empty()) {
        // Interleaved, the order changing from round to round.
        ServerCase& first = r % 2 == 0 ? pg : pg_floor;
        ServerCase& second = r % 2 == 0 ? pg_floor : pg;
        first.runs.push_back(first.run());
        second.runs.push_back(second.run());
      }
      if (r == 0) agreement = compare(cases[0].work, cases[1].work);
    }

    fmt::print("\n{:<52} {:>10} {:>10} {:>10}\n", "median of " + std::to_string(rounds) + " rounds", "processor",
               "clock", "peak");
    for (const Case& c : cases) {
      fmt::print("{:<52} {:>10} {:>10} {:>10}\n", c.name, seconds(c.seconds()), seconds(c.wall()), mib(c.peak_mib()));
    }
    if (!server.empty()) {
      fmt::print("{:<52} {:>10} {:>10}\n", "pgdta settle, mixed, PostgreSQL", "(server)", seconds(pg.wall()));
      fmt::print("{:<52} {:>10} {:>10}\n", "floor, mixed, PostgreSQL", "(server)", seconds(pg_floor.wall()));
      fmt::print("floor against pgdta settle on PostgreSQL: postings {} by pgdta, {} by the floor\n", pg.posted,
                 pg_floor.posted);
    }
    fmt::print("floor against pgdta settle: {}\n", agreement);

    std::vector<bench::RatioRow> rows;
    rows.push_back({fmt::format("settle of {} loans (floor: the same reads and writes)", loans),
                    seconds(cases[0].seconds()), seconds(cases[1].seconds()), cases[0].seconds() / cases[1].seconds(),
                    1.2});
    // The server's work is not the program's processor time: the clock.
    if (!server.empty()) {
      rows.push_back({fmt::format("settle of {} loans on PostgreSQL, clock (floor: the same on SQLite)", loans),
                      seconds(pg.wall()), seconds(cases[0].wall()), pg.wall() / cases[0].wall(), 3.0});
      rows.push_back({fmt::format("settle of {} loans on PostgreSQL, clock (floor: the same with libpq)", loans),
                      seconds(pg.wall()), seconds(pg_floor.wall()), pg.wall() / pg_floor.wall(), 1.3});
    }
    for (std::size_t i = 3; i < history_from; ++i) {
      rows.push_back({cases[i].name.substr(std::string("pgdta settle, ").size()) + " (floor: fixed rates)",
                      seconds(cases[i].seconds()), seconds(cases[2].seconds()),
                      cases[i].seconds() / cases[2].seconds(), 1.5});
    }
    for (std::size_t i = history_from + per_history; i < cases.size(); ++i) {
      const Case& first = cases[history_from + (i - history_from) % per_history];
      rows.push_back({fmt::format("{} (floor: {})", cases[i].name.substr(std::string("pgdta ").size()),
                                  first.name.substr(std::string("pgdta ").size())),
                      seconds(cases[i].seconds()), seconds(first.seconds()), cases[i].seconds() / first.seconds(),
                      1.25});
    }
    if (memory) {
      const fs::path large = db("mixed-large", {loans * 10, bench::Rates::mixed, 1});
      Case big{"pgdta settle, ten times the loans", large, false, dir / "work-large.db", {}};
      const Measure m = big.run();
      rows.push_back({fmt::format("peak memory, {} -> {} loans", loans, loans * 10), mib(m.peak_mib),
                      mib(cases[0].peak_mib()), m.peak_mib / cases[0].peak_mib(), 1.25});
    }
    bench::print_ratio_table("Ratios of the medians (processor time, peak memory):", rows);
    if (dir_option.empty()) fs::remove_all(dir);
  } catch (const std::exception& e) {
    fmt::print(stderr, "pgdta_settle_bench: {}\n", e.what());
    return 1;
  }
  return 0;
}
