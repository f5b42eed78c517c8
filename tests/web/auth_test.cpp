// The pieces of the web page's logins: password hashes, sessions and their
// end, CSRF tokens, the roles, and the slowing down of failed logins.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "web/auth/login_throttle.hpp"
#include "web/auth/password.hpp"
#include "web/auth/role.hpp"
#include "web/auth/sessions.hpp"

namespace {

using namespace app::web;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(Password, TheHashTakesItsOwnPasswordOnlyAndEachHasItsOwnSalt) {
  const std::string hash = hash_password("correct horse");
  // rfind from position 0 finds only a prefix, so this pins the variant and the cost settings
  // while leaving the random salt and the digest free.
  EXPECT_EQ(hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << hash;
  EXPECT_TRUE(password_matches(hash, "correct horse"));
  EXPECT_FALSE(password_matches(hash, "correct horse "));
  EXPECT_FALSE(password_matches(hash, "Correct horse"));
  EXPECT_FALSE(password_matches(hash, ""));
  const std::string again = hash_password("correct horse");
  EXPECT_NE(again, hash) << "the same password with another salt";
  EXPECT_TRUE(password_matches(again, "correct horse"));
}

TEST(Password, WhatIsNoArgon2idHashMatchesNothing) {
  // An empty string, a plain password, another Argon2 variant, and a real hash cut to 30
  // characters, which ends inside the settings and so has neither salt nor digest. Each must give
  // false, not an error.
  for (const std::string& stored : {std::string(), std::string("correct horse"),
                                    std::string("$argon2i$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaA"),
                                    hash_password("x").substr(0, 30)}) {
    EXPECT_FALSE(password_matches(stored, "correct horse")) << stored;
  }
}

TEST(Sessions, ASessionEndsWhenIdleTooLongOrOldTooLong) {
  // Idle limit first, then longest life. The times are passed in by hand, so the test needs no
  // sleeping.
  Sessions sessions(minutes(30), minutes(120));
  const Clock::time_point t0{};
  const Session s = sessions.start("ana", Role::clerk, t0);
  EXPECT_EQ(s.id.size(), 64u);
  EXPECT_EQ(s.csrf.size(), 64u);
  EXPECT_NE(s.id, s.csrf);
  // A successful find moves the idle limit on: the steps of 29 minutes stay under 30, though
  // minute 58 is well past 30 from the start.
  ASSERT_TRUE(sessions.find(s.id, t0 + minutes(29)));
  // Each request keeps it alive for another half hour...
  ASSERT_TRUE(sessions.find(s.id, t0 + minutes(58)));
  ASSERT_TRUE(sessions.find(s.id, t0 + minutes(87)));
  ASSERT_TRUE(sessions.find(s.id, t0 + minutes(116)));
  // ...but never past its longest life.
  EXPECT_FALSE(sessions.find(s.id, t0 + minutes(121)));
  // Minute 1 is within both limits, so only a session dropped by the failed find before gives this
  // result.
  EXPECT_FALSE(sessions.find(s.id, t0 + minutes(1))) << "an ended session stays ended";

  // A fresh session with no find in between: 31 minutes idle is over 30 though far below 120, so
  // the idle limit alone ends it.
  const Session idle = sessions.start("ana", Role::clerk, t0);
  EXPECT_FALSE(sessions.find(idle.id, t0 + minutes(31)));
  EXPECT_FALSE(sessions.find("", t0));
  EXPECT_FALSE(sessions.find(s.csrf, t0)) << "the CSRF token is no session id";
}

TEST(Sessions, LoggingOutAndRemovingAUserEndTheirSessions) {
  Sessions sessions;
  const Session a = sessions.start("ana", Role::admin);
  const Session b = sessions.start("ana", Role::admin);
  const Session c = sessions.start("bo", Role::viewer);
  // end takes one session by its id, so the same user's other login goes on; end_all_of goes by
  // user name and leaves bo's alone.
  sessions.end(a.id);
  EXPECT_FALSE(sessions.find(a.id));
  EXPECT_TRUE(sessions.find(b.id));
  sessions.end_all_of("ana");
  EXPECT_FALSE(sessions.find(b.id));
  EXPECT_TRUE(sessions.find(c.id));
}

TEST(Sessions, OnlyTheSessionsOwnTokenPassesTheCsrfCheck) {
  Sessions sessions;
  const Session s = sessions.start("ana", Role::clerk);
  const Session other = sessions.start("bo", Role::clerk);
  EXPECT_TRUE(csrf_matches(s, s.csrf));
  EXPECT_FALSE(csrf_matches(s, other.csrf));
  EXPECT_FALSE(csrf_matches(s, ""));
  // The first 63 of 64 characters are right, so a comparison that stopped at the shorter length
  // would let this through.
  EXPECT_FALSE(csrf_matches(s, s.csrf.substr(0, 63)));
  EXPECT_FALSE(csrf_matches(s, s.id));
}

TEST(Roles, EachRoleHasTheRightsOfThoseBelowAndItsOwn) {
  struct Case {
    Role role;
    Right right;
    bool allowed;
  };
  // All twelve pairs of the three roles and four rights, so a right given to too low a role fails
  // here as surely as one withheld.
  const Case cases[] = {
      {Role::viewer, Right::read, true},          {Role::viewer, Right::write, false},
      {Role::viewer, Right::reopen, false},       {Role::viewer, Right::manage_users, false},
      {Role::clerk, Right::read, true},           {Role::clerk, Right::write, true},
      {Role::clerk, Right::reopen, false},        {Role::clerk, Right::manage_users, false},
      {Role::admin, Right::read, true},           {Role::admin, Right::write, true},
      {Role::admin, Right::reopen, true},         {Role::admin, Right::manage_users, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may(c.role, c.right), c.allowed) << name_of(c.role) << " " << what_right_allows(c.right);
  }
  for (const char* name : {"viewer", "clerk", "admin"}) EXPECT_EQ(name_of(*role_named(name)), name);
  // Names are matched with their case, and an unknown one gives no role rather than a default.
  EXPECT_FALSE(role_named("Admin"));
  EXPECT_FALSE(role_named("root"));
}

TEST(LoginThrottle, FailuresPastTheFreeOnesWaitLongerEachTimeUntilALoginSucceeds) {
  LoginThrottle throttle;
  const Clock::time_point t0{};
  // Starts at 1, so it records one failure fewer than kFreeFailures; the failure after the loop is
  // the first that costs a wait.
  for (int i = 1; i < LoginThrottle::kFreeFailures; ++i) {
    throttle.failed("ana", "10.0.0.1", t0);
    EXPECT_EQ(throttle.wait("ana", "10.0.0.1", t0), seconds(0)) << i;
  }
  throttle.failed("ana", "10.0.0.1", t0);
  EXPECT_EQ(throttle.wait("ana", "10.0.0.1", t0), seconds(1));
  // wait tells what is left at the time given: one second after the failure, the wait of one
  // second is over.
  EXPECT_EQ(throttle.wait("ana", "10.0.0.1", t0 + seconds(1)), seconds(0));
  // Each further failure doubles the wait, counted from its own time: 2 seconds from second 1,
  // then 4 from second 3.
  throttle.failed("ana", "10.0.0.1", t0 + seconds(1));
  EXPECT_EQ(throttle.wait("ana", "10.0.0.1", t0 + seconds(1)), seconds(2));
  throttle.failed("ana", "10.0.0.1", t0 + seconds(3));
  EXPECT_EQ(throttle.wait("ana", "10.0.0.1", t0 + seconds(3)), seconds(4));
  // The user is slowed from another address, and the address for another user.
  EXPECT_EQ(throttle.wait("ana", "10.0.0.2", t0 + seconds(3)), seconds(4));
  // bo has not failed at all, so these 4 seconds come from the address alone; with a new address
  // too, nothing is left to wait for.
  EXPECT_EQ(throttle.wait("bo", "10.0.0.1", t0 + seconds(3)), seconds(4));
  EXPECT_EQ(throttle.wait("bo", "10.0.0.2", t0 + seconds(3)), seconds(0));
  throttle.succeeded("ana", "10.0.0.1");
  // Either count alone would still give 4 seconds here, so 0 shows that the success cleared both
  // the user's and the address's.
  EXPECT_EQ(throttle.wait("ana", "10.0.0.1", t0 + seconds(3)), seconds(0));
}

TEST(LoginThrottle, TheWaitStopsGrowingAtAQuarterOfAnHour) {
  LoginThrottle throttle;
  const Clock::time_point t0{};
  // Doubling from 1 second passes 900 after ten steps (1024), so forty failures are well beyond
  // the cap.
  for (int i = 0; i < 40; ++i) throttle.failed("ana", "10.0.0.1", t0);
  EXPECT_EQ(throttle.wait("ana", "10.0.0.1", t0), seconds(15 * 60));
}

}  // namespace
