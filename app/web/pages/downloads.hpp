#pragma once
// The reports as files: each is what the command prints with --format csv or
// json (or table, as text), made by the same writer, byte for byte.
#include <optional>
#include <string_view>

#include "run/module.hpp"
#include "store/database.hpp"
#include "web/pages/page_content.hpp"

namespace app::web {

// `report` is one of: loans (loan, employee), balances (as_of; projection=no
// leaves the projection out), statement (loan), events (loan), schedule
// (loan, periods, until, payroll), payoff (loan, date), run (run), trace
// (run, loan: text only), postings (period), periods. The parameter format
// is csv (when not given), json or table. None for another report.
// The reports download() makes, by name.
inline constexpr const char* kDownloadReports[] = {"loans",  "balances", "statement", "events",   "schedule",
                                                   "payoff", "run",      "trace",     "postings", "periods"};

std::optional<Download> download(store::Database& db, const Module& module, std::string_view report,
                                 const PageParameters& parameters);

}  // namespace app::web
