#pragma once

#include <chrono>
#include <string>

#include "auth/clock.hpp"
#include "auth/failure_limiter.hpp"

namespace korvani::cloud::auth {

// Anonymous requests that cost a password hash or send mail, counted per client address and per
// e-mail address whatever their outcome, so that a flood is answered cheaply with 429 before it
// reaches the hashing threads or the mailer. Counting attempts rather than accounts keeps the
// answer the same for addresses with and without an account. Counts live in this process.
class RequestLimits {
 public:
  enum class Action { sign_up, recovery, resend, setup };

  // `per_client_address` off leaves only the per-e-mail limits, for development set-ups where
  // every request comes from one loopback address.
  RequestLimits(const Clock& clock, bool per_client_address);

  // Zero when the request may go ahead (it is then counted), else how long to wait.
  std::chrono::seconds take(Action action, const std::string& client_address, const std::string& email);

 private:
  struct Pair {
    FailureLimiter address;
    FailureLimiter email;
  };
  Pair& limits_of(Action action);

  bool per_client_address_;
  Pair sign_up_;
  Pair recovery_;
  Pair resend_;
  Pair setup_;
};

}  // namespace korvani::cloud::auth
