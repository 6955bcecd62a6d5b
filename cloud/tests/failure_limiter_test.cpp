#include "auth/failure_limiter.hpp"

#include <gtest/gtest.h>

namespace korvani::cloud::auth {
namespace {

using std::chrono::seconds;

class FakeClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return now_; }
  void advance(seconds by) { now_ += by; }

 private:
  std::chrono::system_clock::time_point now_{seconds(1'700'000'000)};
};

TEST(FailureLimiter, HoldsAKeyBackOnceTheWindowIsFullUntilTheOldestFailureLeavesIt) {
  FakeClock clock;
  FailureLimiter limiter(clock, {3, seconds(60)});
  limiter.record_failure("a");
  clock.advance(seconds(10));
  limiter.record_failure("a");
  EXPECT_EQ(limiter.retry_after("a"), seconds(0));
  clock.advance(seconds(10));
  limiter.record_failure("a");  // failures at t=0, 10, 20
  EXPECT_EQ(limiter.retry_after("a"), seconds(40));
  EXPECT_EQ(limiter.retry_after("b"), seconds(0)) << "other keys are not affected";

  clock.advance(seconds(39));
  EXPECT_EQ(limiter.retry_after("a"), seconds(1));
  clock.advance(seconds(1));  // the failure at t=0 has left the window
  EXPECT_EQ(limiter.retry_after("a"), seconds(0));

  // A failure now fills the window again; the next slot opens when t=10 leaves it.
  limiter.record_failure("a");
  EXPECT_EQ(limiter.retry_after("a"), seconds(10));
}

TEST(FailureLimiter, ResetForgetsTheKeysFailures) {
  FakeClock clock;
  FailureLimiter limiter(clock, {2, seconds(60)});
  limiter.record_failure("a");
  limiter.record_failure("a");
  ASSERT_GT(limiter.retry_after("a"), seconds(0));
  limiter.reset("a");
  EXPECT_EQ(limiter.retry_after("a"), seconds(0));
}

TEST(SignInThrottle, LimitsPerAccountAndPerAddress) {
  FakeClock clock;
  SignInThrottle throttle(clock, {3, seconds(300)}, {5, seconds(300)});

  // One address guessing one account is stopped by the account limit.
  for (int i = 0; i < 3; ++i) throttle.record_failure("owner@shop.test", "10.0.0.1");
  EXPECT_GT(throttle.retry_after("owner@shop.test", "10.0.0.9"), seconds(0))
      << "account locked from anywhere";
  EXPECT_EQ(throttle.retry_after("cashier@shop.test", "10.0.0.9"), seconds(0));

  // The same address spreading guesses over accounts is stopped by the address limit.
  throttle.record_failure("a@shop.test", "10.0.0.1");
  throttle.record_failure("b@shop.test", "10.0.0.1");
  EXPECT_GT(throttle.retry_after("fresh@shop.test", "10.0.0.1"), seconds(0));
  EXPECT_EQ(throttle.retry_after("fresh@shop.test", "10.0.0.2"), seconds(0));

  // A success clears the account's count but not the address's.
  throttle.record_success("owner@shop.test");
  EXPECT_EQ(throttle.retry_after("owner@shop.test", "10.0.0.9"), seconds(0));
  EXPECT_GT(throttle.retry_after("owner@shop.test", "10.0.0.1"), seconds(0));

  clock.advance(seconds(300));
  EXPECT_EQ(throttle.retry_after("fresh@shop.test", "10.0.0.1"), seconds(0));
}

}  // namespace
}  // namespace korvani::cloud::auth
