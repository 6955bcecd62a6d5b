#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "auth/auth_service.hpp"
#include "auth/mail.hpp"
#include "auth/password_hasher.hpp"
#include "auth/request_limits.hpp"
#include "db/connection_pool.hpp"
#include "server/http_types.hpp"

// Shared pieces of the hosted web app's /api routes: their answer shape ({ok, error, ...}),
// body reading, and who is calling.
namespace korvani::cloud::routes {

// A refusal with the status and the user-readable text the route answers with.
class RouteError : public std::runtime_error {
 public:
  RouteError(int status, const std::string& message, std::chrono::seconds retry_after = {})
      : std::runtime_error(message), status_(status), retry_after_(retry_after) {}
  int status() const { return status_; }
  // For 429: how long the client should wait; zero when not said.
  std::chrono::seconds retry_after() const { return retry_after_; }

 private:
  int status_;
  std::chrono::seconds retry_after_;
};

// What the routes need from the rest of the service.
struct HostedDeps {
  db::ConnectionPool& pool;
  auth::AuthService& auth;
  const auth::PasswordHasher& hasher;
  const auth::Mailer& mailer;
  auth::RequestLimits& limits;
  std::string publishable_key;
  std::string setup_key;  // empty: set-up is disabled
};

// The signed-in caller and their profile row in `users` (absent for a new account).
struct CallerProfile {
  std::string uid;
  std::string email;  // from the account
  bool has_profile = false;
  std::string role;
  std::optional<std::string> business_id;
  std::optional<std::string> branch_id;
  bool active = false;  // status "active" and not deleted
};

server::Response ok_response(nlohmann::json body = nlohmann::json::object());
server::Response error_response(int status, std::string_view message);

void require_method(const server::Request& request, std::string_view method);

// The JSON object of the body (an empty body reads as {}); refuses anything else with 400.
nlohmann::json read_body(const server::Request& request);

// A text field: absent or null reads as nothing; any other type than text is refused.
std::optional<std::string> optional_text(const nlohmann::json& body, const char* name);
std::string text_or_empty(const nlohmann::json& body, const char* name);
std::string trimmed(std::string_view text);

// The account behind the bearer token, checked by signature, expiry and a live session. The
// publishable key that supabase-js sends when nobody is signed in counts as no token.
auth::Caller require_signed_in(const HostedDeps& deps, const server::Request& request);

// Whether the request carries a user token at all (as opposed to none or the publishable key).
bool has_user_token(const HostedDeps& deps, const server::Request& request);

CallerProfile load_caller(PGconn* conn, const auth::Caller& caller);

// The caller's profile when it is active and its role is one of `roles`, else a 403 with `refusal`.
CallerProfile require_role(PGconn* conn, const auth::Caller& caller,
                           std::initializer_list<std::string_view> roles, std::string_view refusal);

bool is_known_role(std::string_view role);
bool is_branch_bound_role(std::string_view role);

}  // namespace korvani::cloud::routes
