#pragma once
// Who runs the program, as an event records who entered it: the login name
// of the process's user.
#include <string>

namespace app {

// The name of the effective user; $USER or $LOGNAME when the system knows
// none; '' when neither is set.
std::string user_name();

}  // namespace app
