#pragma once
// The result of a run for people (a table with totals) and for programs (csv,
// json: the same rows).
#include <string>
#include <vector>

#include "settle.hpp"

namespace app {

enum class Format { table, csv, json };

std::string render(const RunReport& report, Format format);
// Several runs as one document: one csv (its run column tells them apart),
// one json array, or the tables one after the other.
std::string render(const std::vector<RunReport>& reports, Format format);

}  // namespace app
