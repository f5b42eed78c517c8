#pragma once
// A loan's events (ledger/events.hpp) as `pgdta events` shows them.
#include <string>
#include <vector>

#include "ledger/events.hpp"
#include "report/report.hpp"

namespace app {

// `events` are those of `loan`, in the order of their dates.
std::string render(const std::string& loan, const std::vector<LoanEvent>& events, Format format);

}  // namespace app
