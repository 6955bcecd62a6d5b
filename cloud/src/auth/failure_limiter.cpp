/*
 * Throttles repeated failures per string key. Each key maps to a deque of failure times, oldest
 * first, which is trimmed to the window on every access and capped at max_failures. retry_after
 * derives the wait from the oldest kept failure, record_failure appends one and sometimes sweeps
 * the whole table, and reset drops a key. SignInThrottle pairs one limiter keyed by email with one
 * keyed by client address.
 */
#include "auth/failure_limiter.hpp"

#include <algorithm>

namespace korvani::cloud::auth {
namespace {

// A sweep visits every key, so it runs once per this many recorded failures rather than on each
// one.
constexpr std::size_t kSweepEvery = 1024;

}  // namespace

FailureLimiter::FailureLimiter(const Clock& clock, Policy policy) : clock_(clock), policy_(policy) {}

// Times are appended in call order, so expired entries sit at the front. A failure exactly
// `window` old already counts as expired, because the test is <=.
void FailureLimiter::forget_expired(std::deque<std::chrono::system_clock::time_point>& failures,
                                    std::chrono::system_clock::time_point now) const {
  while (!failures.empty() && failures.front() + policy_.window <= now) failures.pop_front();
}

// Drops keys whose failures have all expired, so the table does not grow without bound.
void FailureLimiter::sweep(std::chrono::system_clock::time_point now) {
  // Only record_failure calls this, while holding mutex_, so the counter needs no lock of its own.
  if (++calls_since_sweep_ < kSweepEvery) return;
  calls_since_sweep_ = 0;
  for (auto it = failures_.begin(); it != failures_.end();) {
    forget_expired(it->second, now);
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
}

std::chrono::seconds FailureLimiter::retry_after(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  const auto found = failures_.find(key);
  if (found == failures_.end()) return std::chrono::seconds(0);
  forget_expired(found->second, now);
  if (found->second.size() < policy_.max_failures) return std::chrono::seconds(0);
  // The key may try again once enough failures have left the window.
  const auto free_at = found->second[found->second.size() - policy_.max_failures] + policy_.window;
  // With max_failures 5 and window 60s, the deque holds exactly 5 entries here, so the index is 0.
  // If the oldest failure was at t=0 and now is t=10.2s, the wait is ceil(49.8s) = 50s. The floor
  // of 1s keeps a held-back key from ever reading as zero.
  const auto wait = std::chrono::ceil<std::chrono::seconds>(free_at - now);
  return std::max(wait, std::chrono::seconds(1));
}

void FailureLimiter::record_failure(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  // operator[] creates an empty deque the first time a key fails.
  auto& failures = failures_[key];
  forget_expired(failures, now);
  failures.push_back(now);
  // Only the newest max_failures matter for the decision.
  while (failures.size() > policy_.max_failures) failures.pop_front();
  sweep(now);
}

void FailureLimiter::reset(const std::string& key) {
  std::lock_guard lock(mutex_);
  failures_.erase(key);
}

SignInThrottle::SignInThrottle(const Clock& clock, FailureLimiter::Policy per_account,
                               FailureLimiter::Policy per_address)
    : accounts_(clock, per_account), addresses_(clock, per_address) {}

std::chrono::seconds SignInThrottle::retry_after(const std::string& email, const std::string& address) {
  // The stricter limit wins: 0s for the account and 30s for the address gives 30s.
  return std::max(accounts_.retry_after(email), addresses_.retry_after(address));
}

void SignInThrottle::record_failure(const std::string& email, const std::string& address) {
  accounts_.record_failure(email);
  addresses_.record_failure(address);
}

// Only the account limiter is reset; the address's failures stay in its window.
void SignInThrottle::record_success(const std::string& email) { accounts_.reset(email); }

}  // namespace korvani::cloud::auth
