#pragma once
// The result of a run for people (a table with totals) and for programs (csv,
// json: the same rows).
#include <string>

#include "settle.hpp"

namespace app {

enum class Format { table, csv, json };

std::string render(const RunReport& report, Format format);

}  // namespace app
