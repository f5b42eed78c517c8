// pgdta_table_memory_bench: the peak memory of the commands that move or show
// whole tables (export, export --all, import --all, loans, copy, import) and of
// statement and periods on generated databases of N and of ten times N loans,
// and the ratio of the two. Each command is a child process, measured by
// getrusage; nothing here is timed.

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "generator.hpp"
#include "ratio_table.hpp"

namespace {
namespace fs = std::filesystem;

// The child's peak resident memory in MiB.
double peak_mib_of(const std::vector<std::string>& args) { return bench::run_child(args).peak_mib; }

// One command on a database of some size: `args` makes what it needs (a
// fresh target, a file to import) in `work` and gives the command.
struct Command {
  std::string name;
  std::function<std::vector<std::string>(const fs::path& db, const fs::path& work)> args;
};

std::string mib(double m) { return fmt::format("{:.0f} MiB", m); }

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Peak memory of pgdta export, import --all, loans, copy, statement, periods and import at N and ten times N loans"};
  std::int64_t loans = 100000;
  std::string folder = (fs::temp_directory_path() / "pgdta-table-memory").string();
  cli.add_option("--loans", loans, "loans of the smaller database; the larger has ten times as many")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cli.add_option("--dir", folder, "where the databases and files are made")->capture_default_str();
  CLI11_PARSE(cli, argc, argv);
  const std::string program = PGDTA_PROGRAM;
  const std::vector<Command> commands{
      {"export MSP", [&](const fs::path& db, const fs::path&) {
         return std::vector<std::string>{program, "export", "--db", db.string(), "--table", "MSP"};
       }},
      {"export TAB_N", [&](const fs::path& db, const fs::path&) {
         return std::vector<std::string>{program, "export", "--db", db.string(), "--table", "TAB_N"};
       }},
      {"export --all", [&](const fs::path& db, const fs::path& work) {
         const fs::path to = work / "all";
         fs::remove_all(to);
         return std::vector<std::string>{program, "export", "--db", db.string(), "--all", to.string()};
       }},
      // The folder export --all just made, into a new file.
      {"import --all", [&](const fs::path&, const fs::path& work) {
         const fs::path to = work / "imported.db";
         fs::remove(to);
         return std::vector<std::string>{program, "import", "--all", (work / "all").string(), "--db", to.string()};
       }},
      {"loans (csv)", [&](const fs::path& db, const fs::path&) {
         return std::vector<std::string>{program, "loans", "--db", db.string(), "--format", "csv"};
       }},
      {"copy", [&](const fs::path& db, const fs::path& work) {
         const fs::path to = work / "copy.db";
         fs::remove(to);
         return std::vector<std::string>{program, "copy", "--from", db.string(), "--to", to.string()};
       }},
      {"statement (one loan)", [&](const fs::path& db, const fs::path&) {
         return std::vector<std::string>{program, "statement", "--db", db.string(), "--loan", "L0000007"};
       }},
      {"periods", [&](const fs::path& db, const fs::path&) {
         return std::vector<std::string>{program, "periods", "--db", db.string()};
       }},
      {"import MSP --replace", [&](const fs::path& db, const fs::path& work) {
         const fs::path target = work / "import.db";
         const fs::path csv = work / "MSP.csv";
         fs::copy_file(db, target, fs::copy_options::overwrite_existing);
         if (!fs::exists(csv)) {
           peak_mib_of({program, "export", "--db", db.string(), "--table", "MSP", "--output", csv.string()});
         }
         return std::vector<std::string>{program, "import", "--db", target.string(), "--table", "MSP", "--replace",
                                         csv.string()};
       }},
  };
  try {
    fs::create_directories(folder);
    std::vector<std::vector<double>> peaks(commands.size());
    for (const std::int64_t n : {loans, loans * 10}) {
      const fs::path work = fs::path(folder) / fmt::format("{}", n);
      fs::create_directories(work);
      const fs::path db = work / "payroll.db";
      if (!fs::exists(db)) {
        fmt::print("generating {} loans in {}\n", n, db.string());
        bench::Shape shape;
        shape.loans = n;
        bench::generate(db.string(), shape);
      }
      for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::vector<std::string> args = commands[i].args(db, work);
        const double peak = peak_mib_of(args);
        fmt::print("{:<22} {:>9} loans  {:>10}\n", commands[i].name, n, mib(peak));
        peaks[i].push_back(peak);
      }
    }
    std::vector<bench::RatioRow> rows;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      rows.push_back({fmt::format("{}, {} -> {} loans", commands[i].name, loans, loans * 10), mib(peaks[i][1]),
                      mib(peaks[i][0]), peaks[i][1] / peaks[i][0], 1.25});
    }
    bench::print_ratio_table("Peak memory at ten times the loans, against the smaller database:", rows);
  } catch (const std::exception& e) {
    fmt::print(stderr, "pgdta_table_memory_bench: {}\n", e.what());
    return 1;
  }
  return 0;
}
