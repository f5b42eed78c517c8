#pragma once
// A page's parameters read from the query, each checked as the command's
// option is: a wrong one is bad input naming the parameter and its value.
#include <cstdint>
#include <optional>
#include <string>

#include "host/runtime.hpp"
#include "report/report.hpp"
#include "web/pages/page_content.hpp"

namespace app::web {

// The value given, trailing blanks aside; empty when not given.
std::string optional_text(const PageParameters& p, const std::string& name);
// Bad input when it is not given (or blank).
std::string required_text(const PageParameters& p, const std::string& name);
// A whole number from `least` to `most`; `otherwise` when not given.
std::int64_t number(const PageParameters& p, const std::string& name, std::int64_t least, std::int64_t most,
                    std::int64_t otherwise);
std::optional<std::int64_t> optional_number(const PageParameters& p, const std::string& name, std::int64_t least,
                                            std::int64_t most);
// A date YYYY-MM-DD.
std::optional<host::Date> optional_date(const PageParameters& p, const std::string& name);
// One of `choices`, separated by '|'; `otherwise` when not given.
std::string choice(const PageParameters& p, const std::string& name, const std::string& choices,
                   const std::string& otherwise);
// csv or json (the downloads), or table: the command's own --format.
Format format(const PageParameters& p);

}  // namespace app::web
