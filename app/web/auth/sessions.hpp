#pragma once
// The logged-in sessions of the web page, held by the server in memory: a
// random id in the cookie, a random CSRF token that every form and API write
// must carry, the user and role, and when the session ends. A restart logs
// everyone out.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "web/auth/role.hpp"

namespace app::web {

using Clock = std::chrono::steady_clock;

struct Session {
  std::string id;
  std::string csrf;
  std::string user;
  Role role = Role::viewer;
  Clock::time_point last_seen;
  Clock::time_point started;
};

class Sessions {
 public:
  // A session ends `idle` after its last request, and `longest` after it
  // began, whichever comes first.
  explicit Sessions(Clock::duration idle = std::chrono::minutes(30),
                    Clock::duration longest = std::chrono::hours(12))
      : idle_(idle), longest_(longest) {}

  Session start(const std::string& user, Role role, Clock::time_point now = Clock::now());
  // The live session of `id`, its last request now; none when it ended.
  std::optional<Session> find(const std::string& id, Clock::time_point now = Clock::now());
  void end(const std::string& id);
  // Ends every session of `user` (removed).
  void end_all_of(const std::string& user);

 private:
  std::mutex mutex_;
  std::map<std::string, Session, std::less<>> live_;
  Clock::duration idle_;
  Clock::duration longest_;
};

// Whether `given` is the session's CSRF token, compared in constant time.
bool csrf_matches(const Session& session, const std::string& given);

}  // namespace app::web
