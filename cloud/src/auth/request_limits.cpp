#include "auth/request_limits.hpp"

#include <cstddef>
#include <vector>

#include "common/log.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::auth {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

struct Policy {
  std::size_t max_requests;
  seconds window;
};

// A shop's counter computers share one address, so the per-address limits leave room for a
// few people at once. Mail requests per e-mail follow the mail interval of one a minute.
constexpr Policy kSignUpPerAddress{30, minutes(5)};
constexpr Policy kSignUpPerEmail{5, minutes(15)};
constexpr Policy kMailPerAddress{30, minutes(5)};
constexpr Policy kMailPerEmail{1, seconds(60)};
// The set-up key is the only secret guarding /api/setup.
constexpr Policy kSetupPerAddress{10, minutes(15)};
constexpr Policy kSetupPerEmail{10, minutes(15)};
// Rows older than the longest window above are of no use to any limit.
constexpr seconds kLongestWindow = minutes(15);
constexpr unsigned kSweepEvery = 512;

struct ActionPolicies {
  const char* name;
  Policy address;
  Policy email;
};

ActionPolicies policies_of(RequestLimits::Action action) {
  switch (action) {
    case RequestLimits::Action::sign_up:
      return {"sign_up", kSignUpPerAddress, kSignUpPerEmail};
    case RequestLimits::Action::recovery:
      return {"recovery", kMailPerAddress, kMailPerEmail};
    case RequestLimits::Action::resend:
      return {"resend", kMailPerAddress, kMailPerEmail};
    case RequestLimits::Action::setup:
      break;
  }
  return {"setup", kSetupPerAddress, kSetupPerEmail};
}

std::string micros_since_epoch(std::chrono::system_clock::time_point at) {
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
}

// A PostgreSQL array literal of numbers.
std::string number_array(const std::vector<long long>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + std::to_string(items[i]);
  return out + "}";
}

// A PostgreSQL array literal of quoted elements.
std::string text_array(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (const char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

}  // namespace

RequestLimits::RequestLimits(db::ConnectionPool& pool, const Clock& clock, bool per_client_address)
    : pool_(pool), clock_(clock), per_client_address_(per_client_address) {}

std::chrono::seconds RequestLimits::take(Action action, const std::string& client_address,
                                         const std::string& email) {
  const ActionPolicies policies = policies_of(action);
  const std::string name = policies.name;
  // The e-mail bucket comes first for every action, so two requests never wait on each other's
  // keys in opposite orders.
  std::vector<std::string> buckets{name + "/email"};
  std::vector<std::string> keys{email};
  std::vector<long long> limits{static_cast<long long>(policies.email.max_requests)};
  std::vector<long long> windows{policies.email.window.count()};
  if (per_client_address_) {
    buckets.push_back(name + "/address");
    keys.push_back(client_address);
    limits.push_back(static_cast<long long>(policies.address.max_requests));
    windows.push_back(policies.address.window.count());
  }
  const auto now = clock_.now();
  auto lease = pool_.acquire();
  const db::Result result =
      db::exec(lease.get(),
               "SELECT korvani_meta.take_request($1::text[], $2::text[], $3::int[], $4::int[], "
               "'epoch'::timestamptz + $5::bigint * interval '1 microsecond')",
               {text_array(buckets), text_array(keys), number_array(limits), number_array(windows),
                micros_since_epoch(now)});
  const seconds wait(std::stoll(db::get_text(result, 0, 0)));
  if (wait.count() == 0) sweep(lease.get(), now);
  return wait;
}

// Drops counted requests that no window reaches any more, now and then.
void RequestLimits::sweep(PGconn* conn, std::chrono::system_clock::time_point now) {
  if (++takes_since_sweep_ % kSweepEvery != 0) return;
  try {
    db::exec(conn,
             "DELETE FROM korvani_meta.request_hits WHERE at <= "
             "'epoch'::timestamptz + $1::bigint * interval '1 microsecond'",
             {micros_since_epoch(now - kLongestWindow)});
  } catch (const db::DbError& e) {
    common::log::warn(std::string("sweeping old request counts failed: ") + e.what());
  }
}

}  // namespace korvani::cloud::auth
