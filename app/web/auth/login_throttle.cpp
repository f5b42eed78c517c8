/*
 * Counts failed logins under two keys, the user name and the address, and tells the caller the
 * longer of the two waits. The caller is to ask wait before an attempt and to report its outcome
 * with failed or succeeded. wait_of and note take no lock themselves: the public methods hold the
 * mutex around them.
 */
#include "web/auth/login_throttle.hpp"

#include <algorithm>

namespace app::web {
namespace {

constexpr std::chrono::seconds kLongestWait{15 * 60};

// The prefixes keep a user named like an address apart from that address in the shared map.
std::string user_key(const std::string& user) { return "user:" + user; }
std::string address_key(const std::string& address) { return "address:" + address; }

}  // namespace

std::chrono::seconds LoginThrottle::wait_of(const std::string& key, Clock::time_point now) {
  const auto it = failures_.find(key);
  if (it == failures_.end() || it->second.next_allowed <= now) return std::chrono::seconds(0);
  // Rounded up: 0.2 seconds left is told as 1, since 0 means the attempt may be made now.
  return std::chrono::ceil<std::chrono::seconds>(it->second.next_allowed - now);
}

std::chrono::seconds LoginThrottle::wait(const std::string& user, const std::string& address, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  return std::max(wait_of(user_key(user), now), wait_of(address_key(address), now));
}

void LoginThrottle::note(const std::string& key, Clock::time_point now) {
  Failures& f = failures_[key];
  ++f.count;
  if (f.count < kFreeFailures) return;
  // The third failure sets a wait of 1 second, the fourth 2, the fifth 4. Ten doublings give 1024
  // seconds, which kLongestWait cuts to 900; the limit also keeps the shift from overflowing as
  // the count grows.
  const int doublings = std::min(f.count - kFreeFailures, 10);
  f.next_allowed = now + std::min(kLongestWait, std::chrono::seconds(1) * (1 << doublings));
}

void LoginThrottle::failed(const std::string& user, const std::string& address, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  note(user_key(user), now);
  note(address_key(address), now);
}

void LoginThrottle::succeeded(const std::string& user, const std::string& address) {
  const std::lock_guard lock(mutex_);
  failures_.erase(user_key(user));
  failures_.erase(address_key(address));
}

}  // namespace app::web
