/*
 * Holds what the commands have in common: opening a database, declaring shared options, and
 * turning option text into values. The add_ functions only bind an option to a variable of the
 * caller, which must live until the line has been parsed. The date, amount and term functions are
 * called on the text afterwards and throw a Failure carrying the exit status. damaged_database()
 * serves the error message after a command has failed.
 */
#include "command.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "base/escape.hpp"
#include "base/exit_status.hpp"
#include "checks/integrity.hpp"
#include "store/dates.hpp"

namespace app::cli {

std::unique_ptr<store::Database> open_existing(const std::string& where, int busy_ms) {
  store::OpenOptions options;
  options.busy_ms = busy_ms;
  return store::open(where, options);
}

// Collects the databases given on the command line and, if there are several, opens each to look
// for damage. They are tried in the order of the list, so --from is named when both it and --to
// are damaged.
std::string damaged_database(const Command& command) {
  std::vector<std::string> named;
  for (const char* option : {"--db", "--from", "--to"}) {
    const CLI::Option* given = command.app->get_option_no_throw(option);
    if (given != nullptr && given->count() > 0) named.push_back(given->as<std::string>());
  }
  if (named.size() > 1) {
    for (const std::string& where : named) {
      try {
        // Opened with a wait of 0, so that finding the name for a message is not held up by
        // another program's transaction.
        if (!damage(*open_existing(where, 0), 1).empty()) return where;
      } catch (const store::Error& e) {
        // Damage can show as early as the opening; any other store error leaves this database out
        // and the search goes on.
        if (is_damage(e)) return where;
      } catch (...) {
        // Not the one: it cannot be opened for another reason.
      }
    }
  }
  if (command.written) return *command.written;
  return named.empty() ? "the database" : named.front();
}

void add_format_option(CLI::App* app, std::string& name) {
  app->add_option("--format", name, "how to print it: table (to read), csv (for a spreadsheet) or json (for programs)")
      ->type_name(choices_type("table, csv, json"))
      ->check(CLI::IsMember({"table", "csv", "json"}).description(""));
}

Format format_of(const std::string& name) {
  if (name == "csv") return Format::csv;
  if (name == "json") return Format::json;
  // Also the answer for any name not known here; add_format_option() lets only the three names
  // through.
  return Format::table;
}

void add_busy_timeout_option(CLI::App* app, int& busy_ms, const char* help) {
  app->add_option("--busy-timeout", busy_ms, help)
      ->type_name("MS")
      ->check(CLI::Range(0, std::numeric_limits<int>::max()).description(""));
}

void add_run_option(CLI::App* app, std::optional<std::int64_t>& run, const char* help) {
  // The option's own conversion turns a number too large into the largest
  // one, which names another run.
  const CLI::Validator run_id(
      [](const std::string& text) -> std::string {
        std::int64_t id = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, id);
        // An empty result accepts the text. All of it must be used up, so "12x" is refused, as are
        // 0 and 9223372036854775808, which is one too large for 64 bits.
        if (error == std::errc() && stop == end && id >= 1) return {};
        return fmt::format("{} is not a run id: a run id is a whole number from 1 to {}", escaped(text),
                           std::numeric_limits<std::int64_t>::max());
      },
      "");
  app->add_option("--run", run, help)->type_name("RUN")->check(run_id);
}

void add_db_option(CLI::App* app, std::string& path) {
  app->add_option("--db", path, kDbHelp)->type_name(kDbType)->required();
}

std::string choices_type(const std::string& names) {
  std::string listed;
  // "table, csv, json" becomes "{table,csv,json}". The shell completion splits this at the commas,
  // so a space left in would become part of a choice.
  for (const char c : names) {
    if (c != ' ') listed += c;
  }
  return "{" + listed + "}";
}

host::Date date_option(const std::string& option, const std::string& text) {
  const auto day = store::parse_iso_date(text);
  // A text that parses to day 0 is refused like one that does not parse, so a caller gets no 0
  // back.
  if (!day || *day == 0) throw Failure(Exit::usage, fmt::format("{} {} is not a date (YYYY-MM-DD)", option, text));
  return *day;
}

double amount_option(const std::string& option, const std::string& text) {
  // strtod() sets errno on a number out of range but does not clear it, so an old error would
  // otherwise refuse a good amount.
  errno = 0;
  char* end = nullptr;
  const double amount = std::strtod(text.c_str(), &end);
  // The end pointer catches trailing text, as in "250.00x"; for an empty text it equals the start,
  // which is also the end, hence the separate test.
  if (text.empty() || end != text.c_str() + text.size() || errno != 0) {
    throw Failure(Exit::usage, fmt::format("{} {} is not a number (as 250.00)", option, text));
  }
  return amount;
}

std::int64_t term_option(const std::string& option, const std::string& text) {
  std::int64_t term = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, term);
  // "12.5" stops at the point and is refused, while 0 and -3 are whole numbers and are returned.
  if (text.empty() || error != std::errc() || at != end) {
    throw Failure(Exit::bad_input,
                  fmt::format("{} {} is not a whole number of installments above 0", option, escaped(text)));
  }
  return term;
}

std::string footer(const std::string& more) {
  return more.empty() ? kExitStatusPointer : more + "\n\n" + kExitStatusPointer;
}

}  // namespace app::cli
