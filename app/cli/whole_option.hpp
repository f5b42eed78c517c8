#pragma once
// --all DIR of export and import: the whole payroll through a folder of
// files, in place of one table's options.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace app::cli {

// Adds --all DIR into `dir`; it excludes each of `one_table` (the options of
// one table's export or import), and either it or the first of them
// (--table) is given.
void add_whole_option(CLI::App* app, std::optional<std::string>& dir, const std::vector<CLI::Option*>& one_table,
                      const char* help);

inline constexpr const char* kWholeExportHelp =
    "With --all DIR it writes every table, the runs and their postings and results with the\n"
    "input tables, one CSV file each into DIR (made when absent, refused when it holds files),\n"
    "and last DIR/manifest.json with the layout version and each file's rows and SHA-256.\n"
    "Only --all (or 'pgdta copy') keeps the loans' balances: the loans table alone has their full amounts.";

inline constexpr const char* kWholeImportHelp =
    "With --all DIR it loads what 'pgdta export --all' wrote into a database with no rows (made\n"
    "when absent): the manifest, each file's checksum and rows, and every value are checked as\n"
    "'pgdta copy' checks them, and the tables are written in one transaction, or nothing is.";

}  // namespace app::cli
