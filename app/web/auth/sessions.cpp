/*
 * Keeps the live logins in memory under random ids, each with a csrf token of its own. A session
 * ends by idling too long, by its total age, or by being ended through its id or its user. One
 * mutex guards the map, and callers get copies, so a Session in hand does not follow later
 * changes.
 */
#include "web/auth/sessions.hpp"

#include <openssl/crypto.h>

#include "web/auth/password.hpp"

namespace app::web {

Session Sessions::start(const std::string& user, Role role, Clock::time_point now) {
  Session s;
  s.id = random_hex(32);
  s.csrf = random_hex(32);
  s.user = user;
  s.role = role;
  s.started = now;
  s.last_seen = now;
  const std::lock_guard lock(mutex_);
  // Ended sessions go as new ones come.
  for (auto it = live_.begin(); it != live_.end();) {
    // Both limits are strict: a session seen exactly idle_ ago still lives. find makes the same
    // test, so the two must change together.
    const bool over = now - it->second.last_seen > idle_ || now - it->second.started > longest_;
    it = over ? live_.erase(it) : std::next(it);
  }
  live_[s.id] = s;
  return s;
}

std::optional<Session> Sessions::find(const std::string& id, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  const auto it = live_.find(id);
  if (it == live_.end()) return std::nullopt;
  if (now - it->second.last_seen > idle_ || now - it->second.started > longest_) {
    live_.erase(it);
    return std::nullopt;
  }
  // A lookup restarts the idle time but not the total age, so a session in constant use still ends
  // after longest_.
  it->second.last_seen = now;
  return it->second;
}

void Sessions::end(const std::string& id) {
  const std::lock_guard lock(mutex_);
  live_.erase(id);
}

void Sessions::end_all_of(const std::string& user) {
  const std::lock_guard lock(mutex_);
  for (auto it = live_.begin(); it != live_.end();) it = it->second.user == user ? live_.erase(it) : std::next(it);
}

bool csrf_matches(const Session& session, const std::string& given) {
  // The sizes must be equal before CRYPTO_memcmp reads that many bytes from both. Its time does
  // not depend on where they differ, so it gives no hint of how much of a guess was right.
  return !given.empty() && given.size() == session.csrf.size() &&
         CRYPTO_memcmp(given.data(), session.csrf.data(), given.size()) == 0;
}

}  // namespace app::web
