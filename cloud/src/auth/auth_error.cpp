/*
 * Maps each ErrorCode to a fixed HTTP status, wire error_code and default message, and turns an
 * AuthError into the JSON response the auth API sends. describe hands out references to
 * function-local statics, so the ErrorInfo it returns lives for the whole program. An AuthError
 * carries its code, an optional replacement message, extra body fields gathered by with, and an
 * optional Retry-After wait. to_response combines these with describe's entry at the moment it is
 * called.
 */
#include "auth/auth_error.hpp"

namespace korvani::cloud::auth {

const ErrorInfo& describe(ErrorCode code) {
  // Shared by unexpected_failure and by any value that matches no case.
  static const ErrorInfo kUnexpected{500, "unexpected_failure",
                                     "Unexpected failure, please check server logs for more information"};
  switch (code) {
    case ErrorCode::validation_failed: {
      static const ErrorInfo info{400, "validation_failed", "Unable to process request"};
      return info;
    }
    case ErrorCode::bad_json: {
      static const ErrorInfo info{400, "bad_json", "Could not parse request body as JSON"};
      return info;
    }
    case ErrorCode::email_address_invalid: {
      static const ErrorInfo info{400, "email_address_invalid",
                                  "Unable to validate email address: invalid format"};
      return info;
    }
    case ErrorCode::weak_password: {
      static const ErrorInfo info{422, "weak_password", "Password should be at least 8 characters."};
      return info;
    }
    case ErrorCode::same_password: {
      static const ErrorInfo info{422, "same_password",
                                  "New password should be different from the old password."};
      return info;
    }
    case ErrorCode::user_already_exists: {
      static const ErrorInfo info{422, "user_already_exists", "User already registered"};
      return info;
    }
    case ErrorCode::email_exists: {
      static const ErrorInfo info{422, "email_exists",
                                  "A user with this email address has already been registered"};
      return info;
    }
    case ErrorCode::invalid_credentials: {
      static const ErrorInfo info{400, "invalid_credentials", "Invalid login credentials"};
      return info;
    }
    case ErrorCode::email_not_confirmed: {
      static const ErrorInfo info{400, "email_not_confirmed", "Email not confirmed"};
      return info;
    }
    case ErrorCode::refresh_token_not_found: {
      static const ErrorInfo info{400, "refresh_token_not_found",
                                  "Invalid Refresh Token: Refresh Token Not Found"};
      return info;
    }
    case ErrorCode::refresh_token_already_used: {
      static const ErrorInfo info{400, "refresh_token_already_used", "Invalid Refresh Token: Already Used"};
      return info;
    }
    case ErrorCode::no_authorization: {
      static const ErrorInfo info{401, "no_authorization", "This endpoint requires a valid Bearer token"};
      return info;
    }
    case ErrorCode::bad_jwt: {
      static const ErrorInfo info{403, "bad_jwt", "invalid JWT: unable to parse or verify signature"};
      return info;
    }
    case ErrorCode::session_not_found: {
      static const ErrorInfo info{403, "session_not_found",
                                  "Session from session_id claim in JWT does not exist"};
      return info;
    }
    case ErrorCode::user_not_found: {
      static const ErrorInfo info{403, "user_not_found", "User from sub claim in JWT does not exist"};
      return info;
    }
    case ErrorCode::otp_expired: {
      static const ErrorInfo info{403, "otp_expired", "Token has expired or is invalid"};
      return info;
    }
    case ErrorCode::flow_state_not_found: {
      static const ErrorInfo info{404, "flow_state_not_found",
                                  "invalid flow state, no valid flow state found"};
      return info;
    }
    case ErrorCode::bad_code_verifier: {
      static const ErrorInfo info{400, "bad_code_verifier",
                                  "code challenge does not match previously saved code verifier"};
      return info;
    }
    case ErrorCode::over_request_rate_limit: {
      static const ErrorInfo info{429, "over_request_rate_limit", "Request rate limit reached"};
      return info;
    }
    case ErrorCode::over_email_send_rate_limit: {
      static const ErrorInfo info{429, "over_email_send_rate_limit", "Email rate limit exceeded"};
      return info;
    }
    case ErrorCode::not_found: {
      static const ErrorInfo info{404, "not_found", "Not found"};
      return info;
    }
    case ErrorCode::method_not_allowed: {
      static const ErrorInfo info{405, "method_not_allowed", "Method not allowed"};
      return info;
    }
    // Sent on the wire as unexpected_failure with status 500, so clients cannot tell it from other
    // server failures by error_code; only the message differs.
    case ErrorCode::email_send_failed: {
      static const ErrorInfo info{500, "unexpected_failure", "Error sending email"};
      return info;
    }
    case ErrorCode::unexpected_failure:
      return kUnexpected;
  }
  // Reached only for a value outside the listed enumerators, such as an integer cast to ErrorCode.
  return kUnexpected;
}

// An empty message falls back to describe's default, so AuthError(ErrorCode::bad_json).what() is
// "Could not parse request body as JSON".
AuthError::AuthError(ErrorCode code, const std::string& message)
    : std::runtime_error(message.empty() ? describe(code).message : message), code_(code) {}

// Returns *this so calls chain, as in AuthError(code).with("field", v).retry_after(w); setting the
// same field twice keeps the last value.
AuthError& AuthError::with(const std::string& field, nlohmann::json value) {
  extra_[field] = std::move(value);
  return *this;
}

// A wait of zero or less sends no header, because to_response checks for a positive count.
AuthError& AuthError::retry_after(std::chrono::seconds wait) {
  retry_after_ = wait;
  return *this;
}

server::Response AuthError::to_response() const {
  const ErrorInfo& info = describe(code_);
  // Extras are copied first, so code, error_code and msg overwrite any extra field of the same
  // name.
  nlohmann::json body = extra_;
  // code holds the numeric status, not the enum: same_password gives
  // {"code":422,"error_code":"same_password","msg":...}.
  body["code"] = info.status;
  body["error_code"] = info.error_code;
  // msg is what(), so a message passed to the constructor replaces the default text.
  body["msg"] = what();
  server::Response response = server::json_response(info.status, body);
  // The header carries whole seconds: a 60-second wait gives the value "60".
  if (retry_after_.count() > 0) response.set_header("Retry-After", std::to_string(retry_after_.count()));
  return response;
}

}  // namespace korvani::cloud::auth
