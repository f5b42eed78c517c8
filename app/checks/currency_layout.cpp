/*
 * Decides whether the currency table can be read by column name. A SELECT * without rows yields
 * the columns, each wanted one is looked up among them, and its declared type is reduced to one of
 * SQLite's affinities. Findings go two ways: into the caller's list of problems and into the flags
 * of the returned table. `usable` turns true only once the query has run, and one bad column takes
 * it back.
 */
#include "checks/currency_layout.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/savepoint.hpp"
#include "host/text.hpp"

namespace app {
namespace {

using store::Stmt;

enum class Affinity { integer, text, blob, real, numeric };

// SQLite's rules for the affinity of a declared type, in their order.
Affinity affinity_of(std::string_view declared) {
  const std::string t = host::upper(declared);
  const auto has = [&t](const char* part) { return t.find(part) != std::string::npos; };
  // The order matters, as a type can match more than one rule: CHARINT is integer, since INT is
  // asked for before CHAR.
  if (has("INT")) return Affinity::integer;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::text;
  if (has("BLOB") || t.empty()) return Affinity::blob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::real;
  return Affinity::numeric;
}

struct Column {
  const char* name;
  bool numeric;  // a number; otherwise text
  const char* holds;
};
constexpr Column kColumns[] = {
    {"FECHA", false, "the date of the value, YYYY-MM-DD"},
    {"VALOR", true, "the annual rate in percent"},
    {"ORIGEN", false, "the currency code"},
};

}  // namespace

CurrencyTable check_currency_layout(store::Database& db, std::vector<Problem>& problems) {
  CurrencyTable table;
  const store::Database::Relation mndc = db.relation("MNDC");
  if (!mndc.exists) return table;
  table.present = true;
  table.rowids = mndc.entry_numbered;

  std::optional<Stmt> all;
  try {
    // Only the columns: no row is read.
    Savepoint guard(db);
    all.emplace(db.prepare("SELECT * FROM MNDC LIMIT 0"));
    all->step();
    // Reached only when the step went through; on an error the guard rolls back before the handler
    // below runs.
    guard.keep();
  } catch (const store::Error& e) {
    // A view over a table that is gone, for one.
    problems.push_back({"MNDC", "", "", "", fmt::format("cannot be read: {}", e.what())});
    return table;
  }
  table.usable = true;
  for (const Column& want : kColumns) {
    int found = -1;
    for (int c = 0; c < all->columns() && found < 0; ++c) {
      // Names are compared in upper case, so a column named fecha will do; the first match wins.
      if (host::upper(all->name(c)) == want.name) found = c;
    }
    if (found < 0) {
      // The loop goes on after a bad column, so that one pass names them all.
      table.usable = false;
      problems.push_back({"MNDC", "", want.name, "",
                          fmt::format("is missing: it holds {}, and the currency values are read by the names "
                                      "FECHA, VALOR and ORIGEN; add the column, or put a view named MNDC in place "
                                      "of the table that gives it that name",
                                      want.holds)});
      continue;
    }
    const std::string declared = all->declared_type(found);
    if (declared.empty()) continue;
    const Affinity a = affinity_of(declared);
    // A number may be declared REAL, INTEGER or DECIMAL(5,2), which is numeric. Text is stricter:
    // VARCHAR(10) fits, but DATE matches none of the named parts, ends as numeric and is refused
    // for FECHA.
    const bool fits = want.numeric ? a == Affinity::real || a == Affinity::numeric || a == Affinity::integer
                                   : a == Affinity::text;
    if (!fits) {
      table.usable = false;
      problems.push_back({"MNDC", "", want.name, "",
                          fmt::format("is declared {}; it holds {} and must be declared {}", declared, want.holds,
                                      want.numeric ? "REAL" : "TEXT")});
    }
  }
  return table;
}

}  // namespace app
