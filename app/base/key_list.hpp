#pragma once
// Keys as messages name them: quoted, escaped, a long list cut short.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace app {

// 'A', 'B', 'C'; past `shown` keys, "and N more".
std::string key_list(const std::vector<std::string>& keys,
                     std::size_t shown = std::numeric_limits<std::size_t>::max());

}  // namespace app
