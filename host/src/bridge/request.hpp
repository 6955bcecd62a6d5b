#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "bridge/json.hpp"

namespace korvani::bridge {

// One command sent by the page: {"cmd": "plugin:sql|select", "args": {...}}.
// The window transport adds a numeric "id" that pairs the answer with the call.
struct Request {
  std::string cmd;
  json args = json::object();
  std::uint64_t id = 0;
};

struct ParseError {
  std::string message;
};

// Parses and validates a request body. Never throws; hostile input yields ParseError.
std::variant<Request, ParseError> parse_request(std::string_view body);

}  // namespace korvani::bridge
