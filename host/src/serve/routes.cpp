/*
 * Sorts each request into a ready Reply, a command call or a channel poll. The checks run in this
 * order: CORS preflight, token, path, method.
 */
#include "serve/routes.hpp"

#include "serve/request_checks.hpp"

namespace korvani::serve {
namespace {

Reply error_reply(http::status status, std::string_view message) {
  return {status, error_body(message), {}, false};
}

Reply preflight(const HttpRequest& request) {
  if (!is_loopback_origin(std_view(request[http::field::origin]))) {
    return error_reply(http::status::forbidden, "origin not allowed");
  }
  // A 204 with a null body; make_response adds the allowed methods and headers because preflight
  // is true.
  return {http::status::no_content, nullptr, {}, true};
}

Route invoke(const HttpRequest& request) {
  auto parsed = bridge::parse_request(request.body());
  if (auto* error = std::get_if<bridge::ParseError>(&parsed)) {
    return error_reply(http::status::bad_request, error->message);
  }
  return InvokeCall{std::move(std::get<bridge::Request>(parsed))};
}

Route channel_poll(const HttpRequest& request) {
  // Without exceptions, malformed JSON parses to a discarded value that is not an object, so it
  // gets the same 400 as a missing id.
  const json body = json::parse(request.body(), nullptr, /*allow_exceptions=*/false);
  const json* id = nullptr;
  if (body.is_object()) {
    auto found = body.find("id");
    if (found != body.end()) id = &*found;
  }
  // Example: {"id": 7} polls channel 7, while {"id": -1}, {"id": 7.5} and {"id": "7"} each get a
  // 400.
  if (id == nullptr || !id->is_number_unsigned()) {
    return error_reply(http::status::bad_request, "channel id must be a non-negative integer");
  }
  return ChannelPoll{id->get<std::uint64_t>()};
}

}  // namespace

json error_body(std::string_view message) { return {{"ok", false}, {"error", message}}; }

Route route_request(const HttpRequest& request, std::string_view token) {
  // Browsers send preflights without credentials, so they are answered before the token check.
  if (request.method() == http::verb::options) return preflight(request);
  if (!bearer_token_matches(std_view(request[http::field::authorization]), token)) {
    return error_reply(http::status::unauthorized, "unauthorized");
  }

  const std::string_view target = std_view(request.target());
  // The query string is ignored, so "/invoke?x=1" routes as "/invoke".
  const std::string_view path = target.substr(0, target.find('?'));
  // Unknown paths get 404 before the method check, so only the two known paths can answer 405 with
  // an Allow header.
  if (path != "/invoke" && path != "/channel") return error_reply(http::status::not_found, "not found");
  if (request.method() != http::verb::post) {
    Reply reply = error_reply(http::status::method_not_allowed, "method not allowed");
    reply.allow = "POST, OPTIONS";
    return reply;
  }
  return path == "/invoke" ? invoke(request) : channel_poll(request);
}

}  // namespace korvani::serve
