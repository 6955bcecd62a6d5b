#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "auth/clock.hpp"

namespace korvani::cloud::auth {

// Counts failures per key in a sliding window; a key with `max_failures` failures inside the
// window is held back until the oldest of them leaves it. Thread-safe. The count lives in
// this process: with several instances behind a balancer each one limits on its own (the
// anonymous request limits, which must hold across instances, are counted in the database).
class FailureLimiter {
 public:
  struct Policy {
    std::size_t max_failures;
    std::chrono::seconds window;
  };

  FailureLimiter(const Clock& clock, Policy policy);

  // Zero when `key` may try now, else how long it must wait.
  std::chrono::seconds retry_after(const std::string& key);
  void record_failure(const std::string& key);
  void reset(const std::string& key);

 private:
  void forget_expired(std::deque<std::chrono::system_clock::time_point>& failures,
                      std::chrono::system_clock::time_point now) const;
  void sweep(std::chrono::system_clock::time_point now);

  const Clock& clock_;
  Policy policy_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<std::chrono::system_clock::time_point>> failures_;
  std::size_t calls_since_sweep_ = 0;
};

// Failed password sign-ins, limited per account and per client address.
class SignInThrottle {
 public:
  SignInThrottle(const Clock& clock, FailureLimiter::Policy per_account, FailureLimiter::Policy per_address);

  std::chrono::seconds retry_after(const std::string& email, const std::string& address);
  void record_failure(const std::string& email, const std::string& address);
  // A successful sign-in clears the account's count (the address keeps its own).
  void record_success(const std::string& email);

 private:
  FailureLimiter accounts_;
  FailureLimiter addresses_;
};

}  // namespace korvani::cloud::auth
