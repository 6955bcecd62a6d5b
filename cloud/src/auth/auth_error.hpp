#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "server/http_types.hpp"

namespace korvani::cloud::auth {

// Every error the auth API answers with. The wire shape is GoTrue's,
// {"code": <status>, "error_code": "...", "msg": "..."}, which supabase-js turns into an
// AuthApiError whose message is `msg` and whose code is `error_code`.
enum class ErrorCode {
  validation_failed,
  bad_json,
  email_address_invalid,
  weak_password,
  same_password,
  user_already_exists,
  email_exists,
  invalid_credentials,
  email_not_confirmed,
  refresh_token_not_found,
  refresh_token_already_used,
  no_authorization,
  bad_jwt,
  session_not_found,
  user_not_found,
  otp_expired,
  flow_state_not_found,
  bad_code_verifier,
  over_request_rate_limit,
  over_email_send_rate_limit,
  not_found,
  method_not_allowed,
  email_send_failed,
  unexpected_failure,
};

struct ErrorInfo {
  int status;
  const char* error_code;  // as supabase-js reports it in AuthApiError.code
  const char* message;     // default text
};

const ErrorInfo& describe(ErrorCode code);

class AuthError : public std::runtime_error {
 public:
  explicit AuthError(ErrorCode code, const std::string& message = {});

  ErrorCode code() const { return code_; }

  // Fields added to the body next to code, error_code and msg.
  AuthError& with(const std::string& field, nlohmann::json value);
  AuthError& retry_after(std::chrono::seconds wait);

  server::Response to_response() const;

 private:
  ErrorCode code_;
  nlohmann::json extra_ = nlohmann::json::object();
  std::chrono::seconds retry_after_{0};
};

}  // namespace korvani::cloud::auth
