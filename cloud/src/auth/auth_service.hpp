#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "auth/clock.hpp"
#include "auth/failure_limiter.hpp"
#include "auth/jwt.hpp"
#include "auth/mail.hpp"
#include "auth/password_hasher.hpp"
#include "auth/redirect_policy.hpp"
#include "auth/session_gate.hpp"
#include "db/connection_pool.hpp"

namespace korvani::cloud::auth {

struct AuthSettings {
  std::string public_url;  // this service as browsers reach it; mail links point here
  std::chrono::seconds access_token_lifetime{3600};
  std::chrono::seconds mail_interval{60};  // per user and kind of mail
  std::chrono::seconds confirmation_lifetime{24 * 3600};
  std::chrono::seconds recovery_lifetime{3600};
  std::chrono::seconds email_change_lifetime{24 * 3600};
  std::chrono::seconds auth_code_lifetime{300};
  std::size_t min_password_length = 8;
  // A refresh token presented again within this time of its use gets the session's current
  // tokens (the first answer was lost on the way); later, reuse ends the session.
  std::chrono::seconds refresh_reuse_interval{10};
  std::string refresh_successor_key;  // see successor_key(); set from the signing secret
};

struct ClientInfo {
  std::string address;
  std::string user_agent;
};

// A PKCE code challenge sent with sign-up, recovery or an e-mail change; empty for the
// implicit flow.
struct CodeChallenge {
  std::string challenge;
  std::string method;
  bool present() const { return !challenge.empty(); }
};

// The signed-in caller of an endpoint that needs an access token.
struct Caller {
  std::string user_id;
  std::string session_id;
};

struct UserChanges {
  std::optional<std::string> password;
  std::optional<std::string> email;
  std::optional<nlohmann::json> data;  // user metadata; a null value removes its key
};

enum class LogoutScope { global, local, others };

// The account operations behind /auth/v1. Failures are thrown as AuthError; results are the
// JSON bodies GoTrue answers with.
class AuthService {
 public:
  AuthService(db::ConnectionPool& pool, const JwtCodec& jwt, const PasswordHasher& hasher,
              SignInThrottle& throttle, const Mailer& mailer, RedirectPolicy redirects, AuthSettings settings,
              const Clock& clock, SessionGate* sessions = nullptr);

  nlohmann::json sign_up(const std::string& email, const std::string& password,
                         const nlohmann::json& metadata, const std::string& redirect_to,
                         const CodeChallenge& challenge);
  nlohmann::json sign_in(const std::string& email, const std::string& password, const ClientInfo& client);
  nlohmann::json refresh(const std::string& refresh_token);
  nlohmann::json exchange_code(const std::string& auth_code, const std::string& verifier,
                               const ClientInfo& client);

  // For a service whose listen port was picked at bind time; call before serving.
  void set_public_url(std::string url) { settings_.public_url = std::move(url); }

  Caller authenticate(std::string_view access_token) const;
  nlohmann::json get_user(const Caller& caller) const;
  nlohmann::json update_user(const Caller& caller, const UserChanges& changes, const std::string& redirect_to,
                             const CodeChallenge& challenge);
  void logout(const Caller& caller, LogoutScope scope);

  void recover(const std::string& email, const std::string& redirect_to, const CodeChallenge& challenge);
  void resend(const std::string& type, const std::string& email, const std::string& redirect_to);

  // GET /verify: the address to send the browser to, with the session (or the error) in the
  // fragment, or with ?code= in the auth code flow.
  std::string follow_link(const std::string& token, const std::string& type, const std::string& redirect_to,
                          const ClientInfo& client);
  // POST /verify with token_hash and type: the session.
  nlohmann::json verify_token(const std::string& token, const std::string& type, const ClientInfo& client);

 private:
  struct Verified;
  static std::string require_email(const std::string& text);
  Verified redeem(PGconn* conn, const std::string& token, const std::string& type);
  nlohmann::json open_session(PGconn* conn, const std::string& user_id, const std::string& auth_method,
                              const ClientInfo& client);
  nlohmann::json session_json(PGconn* conn, const std::string& user_id, const std::string& session_id,
                              const std::string& refresh_token, const std::string& auth_method);
  std::string link(const std::string& token, const std::string& type, const std::string& redirect) const;
  void check_mail_interval(std::optional<double> seconds_since_last) const;
  bool mail_interval_passed(std::optional<double> seconds_since_last) const;
  void check_password_strength(const std::string& password) const;
  void send_mail(PGconn* conn, const MailMessage& message) const;
  void forget_session(const std::string& session_id) const;
  void forget_user_sessions(const std::string& user_id) const;

  db::ConnectionPool& pool_;
  const JwtCodec& jwt_;
  const PasswordHasher& hasher_;
  SignInThrottle& throttle_;
  const Mailer& mailer_;
  RedirectPolicy redirects_;
  AuthSettings settings_;
  const Clock& clock_;
  SessionGate* sessions_;  // told of the sessions ended here; may be null
};

}  // namespace korvani::cloud::auth
