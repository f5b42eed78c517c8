#pragma once
// Failed logins slowed down: after a few failures for one user name, or from
// one address, each further attempt must wait, twice as long after each
// failure, up to a quarter of an hour; a login that succeeds clears its user
// and address.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "web/auth/sessions.hpp"

namespace app::web {

class LoginThrottle {
 public:
  static constexpr int kFreeFailures = 3;

  // How long the next attempt for `user` from `address` must still wait;
  // zero when it may be made now.
  std::chrono::seconds wait(const std::string& user, const std::string& address, Clock::time_point now = Clock::now());
  void failed(const std::string& user, const std::string& address, Clock::time_point now = Clock::now());
  void succeeded(const std::string& user, const std::string& address);

 private:
  struct Failures {
    int count = 0;
    Clock::time_point next_allowed;
  };
  void note(const std::string& key, Clock::time_point now);
  std::chrono::seconds wait_of(const std::string& key, Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Failures> failures_;  // "user:NAME" and "address:IP"
};

}  // namespace app::web
