#pragma once
// The states of a run, each as one SQL condition on an alias of RUN ("" for
// RUN itself), the conditions every statement of the ledger is built from. A
// run is open until it is closed; closing makes its postings count in the
// balance (store/balance.hpp). A recompute run (its type starts with "C", in
// either case) is computed anew and never closed; every other run is
// ordinary. A skipped period's run is ordinary, closed, and posts nothing.
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace store {

// The initial of a recompute run's type, upper case; the C++ test and the
// SQL condition below are both made from it.
inline constexpr char kRecomputeInitial = 'C';

// Whether a run of type `type` (RUN.RUN_TYPE, "" for NULL) is a recompute run.
constexpr bool is_recompute_run(std::string_view type) {
  return !type.empty() && (type.front() == kRecomputeInitial || type.front() == kRecomputeInitial - 'A' + 'a');
}

namespace run_state_detail {
inline std::string column(std::string_view alias, std::string_view name) {
  return alias.empty() ? std::string(name) : fmt::format("{}.{}", alias, name);
}
// The type's first character in upper case: SQL's upper() changes only a to
// z there, as is_recompute_run does.
inline std::string type_initial(std::string_view alias) {
  return fmt::format("upper(substr(COALESCE({}, ''), 1, 1))", column(alias, "RUN_TYPE"));
}
}  // namespace run_state_detail

// Closed: its postings count in the balances.
inline std::string closed_run(std::string_view alias) {
  return fmt::format("{} = 1", run_state_detail::column(alias, "CLOSED"));
}

inline std::string open_run(std::string_view alias) {
  return fmt::format("{} = 0", run_state_detail::column(alias, "CLOSED"));
}

// Closed and not a skip: its postings were deducted.
inline std::string deducted_run(std::string_view alias) {
  return fmt::format("{} AND {} = 0", closed_run(alias), run_state_detail::column(alias, "SKIPPED"));
}

inline std::string recompute_run(std::string_view alias) {
  return fmt::format("{} = '{}'", run_state_detail::type_initial(alias), kRecomputeInitial);
}

inline std::string ordinary_run(std::string_view alias) {
  return fmt::format("{} <> '{}'", run_state_detail::type_initial(alias), kRecomputeInitial);
}

}  // namespace store
