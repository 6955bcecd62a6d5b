#include "auth/request_limits.hpp"

#include <algorithm>

namespace korvani::cloud::auth {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// A shop's counter computers share one address, so the per-address limits leave room for a
// few people at once. Mail requests per e-mail follow the mail interval of one a minute.
constexpr FailureLimiter::Policy kSignUpPerAddress{30, minutes(5)};
constexpr FailureLimiter::Policy kSignUpPerEmail{5, minutes(15)};
constexpr FailureLimiter::Policy kMailPerAddress{30, minutes(5)};
constexpr FailureLimiter::Policy kMailPerEmail{1, seconds(60)};
// The set-up key is the only secret guarding /api/setup.
constexpr FailureLimiter::Policy kSetupPerAddress{10, minutes(15)};
constexpr FailureLimiter::Policy kSetupPerEmail{10, minutes(15)};

}  // namespace

RequestLimits::RequestLimits(const Clock& clock, bool per_client_address)
    : per_client_address_(per_client_address),
      sign_up_{FailureLimiter(clock, kSignUpPerAddress), FailureLimiter(clock, kSignUpPerEmail)},
      recovery_{FailureLimiter(clock, kMailPerAddress), FailureLimiter(clock, kMailPerEmail)},
      resend_{FailureLimiter(clock, kMailPerAddress), FailureLimiter(clock, kMailPerEmail)},
      setup_{FailureLimiter(clock, kSetupPerAddress), FailureLimiter(clock, kSetupPerEmail)} {}

RequestLimits::Pair& RequestLimits::limits_of(Action action) {
  switch (action) {
    case Action::sign_up:
      return sign_up_;
    case Action::recovery:
      return recovery_;
    case Action::resend:
      return resend_;
    case Action::setup:
      break;
  }
  return setup_;
}

std::chrono::seconds RequestLimits::take(Action action, const std::string& client_address,
                                         const std::string& email) {
  Pair& limits = limits_of(action);
  std::chrono::seconds wait = limits.email.retry_after(email);
  if (per_client_address_) wait = std::max(wait, limits.address.retry_after(client_address));
  if (wait.count() > 0) return wait;
  limits.email.record_failure(email);
  if (per_client_address_) limits.address.record_failure(client_address);
  return seconds(0);
}

}  // namespace korvani::cloud::auth
