#pragma once
// The result of a run for people (a table with totals) and for programs (csv,
// json: the same rows), written as the rows come.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settle.hpp"

namespace app {

enum class Format { table, csv, json };

// Where a report goes, piece by piece; it throws when a piece cannot be written.
using Sink = std::function<void(std::string_view)>;

// One run's report: the heading from `head` (its loans aside), then each of
// `rows`, then the totals, written through `out` in pieces of bounded size.
void write_report(const RunReport& head, const LoanRows& rows, Format format, const Sink& out);

std::string render(const RunReport& report, Format format);
// Several runs as one document: one csv (its run column tells them apart),
// one json array, or the tables one after the other.
std::string render(const std::vector<RunReport>& reports, Format format);

}  // namespace app
