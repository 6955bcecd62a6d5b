/*
 * Builds beast responses from a Reply and the RequestInfo saved from the request. Also formats the
 * JSON bodies for /invoke and /channel answers.
 */
#include "serve/responses.hpp"

#include "serve/request_checks.hpp"

namespace korvani::serve {

RequestInfo RequestInfo::of(const HttpRequest& request) {
  // The origin is copied into a string, so RequestInfo stays usable after the session replaces the
  // parser that owns the request.
  return {request.version(), request.keep_alive(), std::string(std_view(request[http::field::origin]))};
}

HttpResponse make_response(const Reply& reply, const RequestInfo& info) {
  HttpResponse response{reply.status, info.version};
  response.set(http::field::cache_control, "no-store");
  if (!reply.body.is_null()) {
    response.set(http::field::content_type, "application/json");
    // Command results may hold text that is not valid UTF-8 (SQLite stores any bytes);
    // replace such bytes instead of failing the whole answer.
    response.body() = reply.body.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  if (!reply.allow.empty()) response.set(http::field::allow, reply.allow);
  // The Origin is echoed only for loopback pages, and Vary tells caches that the answer depends on
  // it. Other origins get no CORS headers, so the browser blocks the page from reading the
  // response.
  if (is_loopback_origin(info.origin)) {
    response.set(http::field::access_control_allow_origin, info.origin);
    response.set(http::field::vary, "Origin");
    if (reply.preflight) {
      response.set(http::field::access_control_allow_methods, "POST, OPTIONS");
      response.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
      // A max-age of 600 seconds lets the browser reuse this preflight for ten minutes.
      response.set(http::field::access_control_max_age, "600");
    }
  }
  response.keep_alive(info.keep_alive);
  response.prepare_payload();
  return response;
}

json invoke_body(const bridge::Outcome& outcome) {
  if (outcome.ok) return {{"ok", true}, {"result", outcome.value}};
  json body = {{"ok", false}, {"error", outcome.error}, {"code", outcome.code}};
  for (const auto& [name, value] : outcome.details.items()) {
    // Details add fields but never replace ok, error or code; for example, a detail named "code"
    // is dropped.
    if (!body.contains(name)) body[name] = value;
  }
  return body;
}

json channel_body(json messages) { return {{"messages", std::move(messages)}}; }

}  // namespace korvani::serve
