#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

#include "bridge/dispatcher.hpp"
#include "bridge/json.hpp"
#include "serve/routes.hpp"

namespace korvani::serve {

using HttpResponse = http::response<http::string_body>;

// What a response needs to know about the request it answers, kept aside because
// the request body is handed to the command.
struct RequestInfo {
  unsigned version = 11;
  bool keep_alive = true;
  std::string origin;

  static RequestInfo of(const HttpRequest& request);
};

// A complete response: JSON body, keep-alive, and the CORS headers when the
// request came from a loopback page.
HttpResponse make_response(const Reply& reply, const RequestInfo& info);

// The body of an /invoke answer: {"ok": true, "result": ...} or
// {"ok": false, "error": message, "code": code, ...details}.
json invoke_body(const bridge::Outcome& outcome);

// {"messages": [...]} for POST /channel.
json channel_body(json messages);

}  // namespace korvani::serve
