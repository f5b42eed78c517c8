#pragma once
// The host's routine library as the module calls it. Optional flags are left
// out by the module; their role is the host's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "export.hpp"

namespace host {

using Flag = std::optional<std::uint8_t>;

// The value, as text, of the setting `name` for the concept `concept_code`.
HOST_API std::string VARCPTGEN(std::string_view name, std::string_view fallback, std::string_view flag_text,
                               std::string_view concept_code, Flag flag = std::nullopt);

// The outstanding balance of `loan`, whose capital is posted under `capital_code`.
HOST_API double O_SLDMSP(std::string_view capital_code, std::string_view loan, Flag flag1 = std::nullopt,
                         Flag flag2 = std::nullopt, Flag flag3 = std::nullopt);

// `value`, without its trailing blanks, as one single-quoted SQL literal with
// every quote doubled: no character of the value can end or extend it.
HOST_API std::string FNSQLFMT(std::string_view value);

}  // namespace host
