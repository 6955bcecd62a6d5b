/*
 * Serves the /auth/v1 endpoints. handle() wraps dispatch(), which picks a branch by exact subpath,
 * checks the HTTP method, reads the JSON body and the query, and passes the fields to AuthService,
 * sending its JSON results back as 200 responses. Every failure leaves as an exception, and
 * handle() turns it into a response: an AuthError as itself, a HasherBusy as a one-second 429, and
 * any other std::exception as a logged unexpected_failure. Sign-up, recovery and resend are
 * counted against RequestLimits before the service runs. Endpoints that need a signed-in user go
 * through caller(), which treats the publishable key as no token at all.
 */
#include "auth/auth_routes.hpp"

#include "auth/auth_error.hpp"
#include "auth/email_address.hpp"
#include "common/json_depth.hpp"
#include "common/log.hpp"
#include "common/url.hpp"
#include "server/api_key.hpp"

namespace korvani::cloud::auth {
namespace {

using server::json_response;
using server::Request;
using server::Response;

// An empty body reads as {}, so endpoints whose fields are all optional accept a request with no
// body. The depth check runs before parsing, so a deeply nested body is refused without being
// parsed.
nlohmann::json body_of(const Request& request) {
  if (request.body.empty()) return nlohmann::json::object();
  if (!common::json_depth_within(request.body)) {
    throw AuthError(ErrorCode::bad_json, "Request body is nested too deeply");
  }
  // With allow_exceptions set to false, malformed text gives a discarded value instead of
  // throwing, which the next line turns into bad_json.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded()) throw AuthError(ErrorCode::bad_json);
  if (!body.is_object()) throw AuthError(ErrorCode::bad_json, "Request body must be a JSON object");
  return body;
}

// A string field; absent and null read as "", any other type is refused.
std::string text_field(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) return {};
  if (!found->is_string())
    throw AuthError(ErrorCode::validation_failed, std::string(name) + " must be a string");
  return found->get<std::string>();
}

// Absent or null gives nullopt, which leaves that part of the user unchanged. A present string is
// returned, even an empty one. Any other type still throws through text_field.
std::optional<std::string> optional_text_field(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) return std::nullopt;
  return text_field(body, name);
}

// Parses the whole query again on each call and returns "" when the parameter is absent.
std::string query_param(const Request& request, const char* name) {
  const auto params = common::parse_query(request.query);
  const auto found = params.find(name);
  return found == params.end() ? std::string{} : found->second;
}

// Both fields read as "" when absent, so present() is false and the request follows the implicit
// flow.
CodeChallenge challenge_of(const nlohmann::json& body) {
  return CodeChallenge{text_field(body, "code_challenge"), text_field(body, "code_challenge_method")};
}

ClientInfo client_of(const Request& request) {
  return ClientInfo{request.client_address, std::string(request.header("user-agent"))};
}

Response empty_json() { return json_response(200, nlohmann::json::object()); }

// A method not in the list is refused with method_not_allowed before any body is parsed or any
// token is checked.
void require_method(const Request& request, std::initializer_list<const char*> methods) {
  for (const char* method : methods) {
    if (request.method == method) return;
  }
  throw AuthError(ErrorCode::method_not_allowed);
}

// Gives the fixed answer for GET /settings. Every listed provider, phone included, is reported off
// and only email is on. Sign-up is open and nothing is autoconfirmed.
nlohmann::json settings_json() {
  nlohmann::json external = nlohmann::json::object();
  for (const char* provider :
       {"anonymous_users", "apple",      "azure",  "bitbucket", "discord", "facebook",      "figma",
        "github",          "gitlab",     "google", "keycloak",  "kakao",   "linkedin_oidc", "notion",
        "spotify",         "slack_oidc", "twitch", "twitter",   "workos",  "zoom",          "phone"}) {
    external[provider] = false;
  }
  external["email"] = true;
  return {{"external", external},       {"disable_signup", false}, {"mailer_autoconfirm", false},
          {"phone_autoconfirm", false}, {"sms_provider", ""},      {"saml_enabled", false}};
}

}  // namespace

AuthRoutes::AuthRoutes(AuthService& service, RequestLimits& limits, std::string publishable_key)
    : service_(service), limits_(limits), publishable_key_(std::move(publishable_key)) {}

// Limits are keyed by client address plus the normalized email, so spellings that normalize alike
// share one count. An address that does not normalize is counted as typed. Recovery and resend
// report the email rate-limit code; the other actions report the request one. For example, a wait
// of 42 s gives "...only request this after 42 seconds." with retry_after(42s).
void AuthRoutes::take_limit(RequestLimits::Action action, const server::Request& request,
                            const std::string& email) const {
  const std::string key = normalize_email(email).value_or(email);
  const std::chrono::seconds wait = limits_.take(action, request.client_address, key);
  if (wait.count() == 0) return;
  const bool mail = action == RequestLimits::Action::recovery || action == RequestLimits::Action::resend;
  throw AuthError(mail ? ErrorCode::over_email_send_rate_limit : ErrorCode::over_request_rate_limit,
                  std::string(mail ? "Email rate limit exceeded" : "Request rate limit reached") +
                      ": for security purposes, you can only request this after " +
                      std::to_string(wait.count()) + " seconds.")
      .retry_after(wait);
}

Response AuthRoutes::handle(const Request& request, std::string_view subpath) const {
  try {
    return dispatch(request, subpath);
  } catch (const AuthError& e) {
    // Only failures whose status is 500 or above are logged. Client errors are answered without a
    // log line.
    if (describe(e.code()).status >= 500) common::log::error(std::string("auth request failed: ") + e.what());
    return e.to_response();
  } catch (const HasherBusy&) {
    // worth_logging fills refused with the running count of refusals, and its result decides
    // whether this one is logged.
    if (unsigned long refused = 0; HasherBusy::worth_logging(refused)) {
      common::log::warn("auth " + request.method + " /" + std::string(subpath) +
                        " refused: password hashing is busy (" + std::to_string(refused) +
                        " refusals so far)");
    }
    return AuthError(ErrorCode::over_request_rate_limit, "The server is busy; please try again in a moment.")
        .retry_after(std::chrono::seconds(1))
        .to_response();
  } catch (const std::exception& e) {
    // Anything else is logged with the method and path, but the client gets only the generic
    // unexpected_failure, not the exception text.
    common::log::error("auth " + request.method + " /" + std::string(subpath) + " failed: " + e.what());
    return AuthError(ErrorCode::unexpected_failure).to_response();
  }
}

// Paths must match exactly. Anything unmatched, including a trailing slash, ends as not_found.
Response AuthRoutes::dispatch(const Request& request, std::string_view subpath) const {
  if (subpath == "signup") {
    require_method(request, {"POST"});
    const auto body = body_of(request);
    // The limit is taken before the service runs, so a request refused here does no password
    // hashing and sends no mail.
    take_limit(RequestLimits::Action::sign_up, request, text_field(body, "email"));
    // The data value is passed on as given; sign_up keeps it only when it is an object.
    const auto data = body.find("data");
    return json_response(200, service_.sign_up(text_field(body, "email"), text_field(body, "password"),
                                               data == body.end() ? nlohmann::json::object() : *data,
                                               query_param(request, "redirect_to"), challenge_of(body)));
  }
  if (subpath == "token") return token(request);
  if (subpath == "user") return user(request);
  if (subpath == "logout") return logout(request);
  if (subpath == "verify") return verify(request);
  if (subpath == "recover") {
    require_method(request, {"POST"});
    const auto body = body_of(request);
    take_limit(RequestLimits::Action::recovery, request, text_field(body, "email"));
    // The reply is {} whenever recover returns without throwing.
    service_.recover(text_field(body, "email"), query_param(request, "redirect_to"), challenge_of(body));
    return empty_json();
  }
  if (subpath == "resend") {
    require_method(request, {"POST"});
    const auto body = body_of(request);
    take_limit(RequestLimits::Action::resend, request, text_field(body, "email"));
    service_.resend(text_field(body, "type"), text_field(body, "email"), query_param(request, "redirect_to"));
    return empty_json();
  }
  if (subpath == "settings") {
    require_method(request, {"GET"});
    return json_response(200, settings_json());
  }
  // Health needs no method check: any method gets the same answer.
  if (subpath == "health") {
    return json_response(200,
                         {{"name", "korvani-cloud auth"}, {"description", "GoTrue-compatible auth API"}});
  }
  if (subpath == ".well-known/jwks.json") {
    // Access tokens are HS256; there is no public key to publish.
    return json_response(200, {{"keys", nlohmann::json::array()}});
  }
  throw AuthError(ErrorCode::not_found);
}

Response AuthRoutes::token(const Request& request) const {
  require_method(request, {"POST"});
  // The grant type comes from the query and the credentials from the body. The body is parsed
  // first, so a malformed body fails even for an unknown grant.
  const std::string grant_type = query_param(request, "grant_type");
  const auto body = body_of(request);
  if (grant_type == "password") {
    return json_response(
        200, service_.sign_in(text_field(body, "email"), text_field(body, "password"), client_of(request)));
  }
  if (grant_type == "refresh_token")
    return json_response(200, service_.refresh(text_field(body, "refresh_token")));
  if (grant_type == "pkce") {
    return json_response(200, service_.exchange_code(text_field(body, "auth_code"),
                                                     text_field(body, "code_verifier"), client_of(request)));
  }
  // The message is the bare GoTrue error string.
  throw AuthError(ErrorCode::validation_failed, "unsupported_grant_type");
}

// The publishable key is blanked, so authenticate answers it with no_authorization, the same as a
// request without a bearer. The comparison is constant-time so that timing does not depend on how
// much of the key matches.
Caller AuthRoutes::caller(const Request& request) const {
  std::string_view token = server::bearer_token(request);
  // supabase-js sends the publishable key as the bearer when no one is signed in.
  if (server::constant_time_equals(token, publishable_key_)) token = {};
  return service_.authenticate(token);
}

Response AuthRoutes::user(const Request& request) const {
  // The method is checked before the token. A GET never reads the body.
  require_method(request, {"GET", "PUT"});
  const Caller who = caller(request);
  if (request.method == "GET") return json_response(200, service_.get_user(who));
  const auto body = body_of(request);
  UserChanges changes;
  changes.password = optional_text_field(body, "password");
  changes.email = optional_text_field(body, "email");
  // A present, non-null data object becomes changes.data. When data is null or absent, the
  // metadata is left as it is.
  if (const auto data = body.find("data"); data != body.end() && !data->is_null()) changes.data = *data;
  return json_response(
      200, service_.update_user(who, changes, query_param(request, "redirect_to"), challenge_of(body)));
}

Response AuthRoutes::logout(const Request& request) const {
  require_method(request, {"POST"});
  // A missing scope means global. For example, ?scope=others gives LogoutScope::others, while
  // ?scope=all is refused before the token is checked.
  const std::string scope_text = query_param(request, "scope");
  LogoutScope scope = LogoutScope::global;
  if (scope_text == "local") {
    scope = LogoutScope::local;
  } else if (scope_text == "others") {
    scope = LogoutScope::others;
  } else if (!scope_text.empty() && scope_text != "global") {
    throw AuthError(ErrorCode::validation_failed, "scope must be global, local or others");
  }
  service_.logout(caller(request), scope);
  return server::empty_response(204);
}

// GET is the link followed from a mail: it answers 303 to the address follow_link builds, marked
// no-store so the redirect, which may carry a session, is not cached. POST answers the session
// from verify_token.
Response AuthRoutes::verify(const Request& request) const {
  require_method(request, {"GET", "POST"});
  if (request.method == "GET") {
    Response response = server::empty_response(303);
    response.set_header("Location",
                        service_.follow_link(query_param(request, "token"), query_param(request, "type"),
                                             query_param(request, "redirect_to"), client_of(request)));
    response.set_header("Cache-Control", "no-store");
    return response;
  }
  const auto body = body_of(request);
  // When both token_hash and token are sent, token_hash wins.
  std::string token = text_field(body, "token_hash");
  // Six-digit codes typed from a mail are not issued here; such a request cannot match.
  if (token.empty()) token = text_field(body, "token");
  return json_response(200, service_.verify_token(token, text_field(body, "type"), client_of(request)));
}

}  // namespace korvani::cloud::auth
