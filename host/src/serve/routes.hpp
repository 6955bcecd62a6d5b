#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/json.hpp"
#include "bridge/request.hpp"

namespace korvani::serve {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;

// An answer that needs no command: errors, CORS preflight.
struct Reply {
  http::status status = http::status::ok;
  json body;               // null for an empty body
  std::string allow;       // the Allow header of a 405
  bool preflight = false;  // answer with the CORS preflight headers
};

// POST /invoke: run a command, answer when it is done.
struct InvokeCall {
  bridge::Request request;
};

// POST /channel: answer with the channel's messages, waiting for some if needed.
struct ChannelPoll {
  std::uint64_t channel_id = 0;
};

using Route = std::variant<Reply, InvokeCall, ChannelPoll>;

// Decides what a request asks for. Every request except a CORS preflight must
// carry the bearer token.
Route route_request(const HttpRequest& request, std::string_view token);

// The JSON error body shared by every failure: {"ok": false, "error": message}.
json error_body(std::string_view message);

}  // namespace korvani::serve
