#pragma once
// Who makes a write, as a run or an event records it: the login name of the
// process's user, or the web page's user the request is made for.
#include <string>

namespace app {

// The name of the acting user of this thread when one is set (ActingUser);
// else the name of the effective user; $USER or $LOGNAME when the system
// knows none; '' when neither is set.
std::string user_name();

// While it lives, user_name() on this thread is `name`: a request of the web
// page is made for its logged-in user, not for the server's process.
class ActingUser {
 public:
  explicit ActingUser(std::string name);
  ActingUser(const ActingUser&) = delete;
  ActingUser& operator=(const ActingUser&) = delete;
  ~ActingUser();

 private:
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace app
