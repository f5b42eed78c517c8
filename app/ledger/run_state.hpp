#pragma once
// The states of a run, each as one SQL condition on an alias of RUN ("" for
// RUN itself). A run is open until it is closed; closing makes its postings
// count in the balance, so "closed" is the condition the stores' balance uses.
// A recompute run (type "C") is computed anew and never closed; every other
// run is ordinary. A skipped period's run is ordinary, closed, and posts
// nothing.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/balance.hpp"

namespace app {

using store::closed_run;

namespace run_state_detail {
inline std::string column(std::string_view alias, std::string_view name) {
  return alias.empty() ? std::string(name) : fmt::format("{}.{}", alias, name);
}
inline std::string type_initial(std::string_view alias) {
  return fmt::format("upper(substr(COALESCE({}, ''), 1, 1))", column(alias, "RUN_TYPE"));
}
}  // namespace run_state_detail

inline std::string open_run(std::string_view alias) {
  return fmt::format("{} = 0", run_state_detail::column(alias, "CLOSED"));
}

// Closed and not a skip: its postings were deducted.
inline std::string deducted_run(std::string_view alias) {
  return fmt::format("{} AND {} = 0", closed_run(alias), run_state_detail::column(alias, "SKIPPED"));
}

inline std::string recompute_run(std::string_view alias) {
  return run_state_detail::type_initial(alias) + " = 'C'";
}

inline std::string ordinary_run(std::string_view alias) {
  return run_state_detail::type_initial(alias) + " <> 'C'";
}

}  // namespace app
