/*
 * Validates a request body step by step and returns a ParseError with a readable message at the
 * first failure instead of throwing.
 */
#include "bridge/request.hpp"

#include "common/json_depth.hpp"

namespace korvani::bridge {
namespace {

constexpr std::size_t kMaxCommandLength = 128;
}  // namespace

std::variant<Request, ParseError> parse_request(std::string_view body) {
  // Depth is checked on the raw text before parsing, so deeply nested input never reaches the
  // parser.
  if (!common::json_depth_within(body)) return ParseError{"request is nested too deeply"};
  // With exceptions disabled, invalid JSON yields a discarded value instead of a throw.
  json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return ParseError{"request is not valid JSON"};
  if (!parsed.is_object()) return ParseError{"request must be a JSON object"};

  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return ParseError{"request has no command name"};
  Request request;
  request.cmd = cmd->get<std::string>();
  // The length is counted in bytes and must be 1 to 128.
  if (request.cmd.empty() || request.cmd.size() > kMaxCommandLength) {
    return ParseError{"command name is empty or too long"};
  }

  auto args = parsed.find("args");
  // An absent or null "args" keeps the default empty object.
  if (args != parsed.end() && !args->is_null()) {
    if (!args->is_object()) return ParseError{"command arguments must be a JSON object"};
    request.args = std::move(*args);
  }

  auto id = parsed.find("id");
  if (id != parsed.end()) {
    // Non-negative integers parse as unsigned, so 5 passes while -1 and 2.0 fail; an absent id
    // stays 0.
    if (!id->is_number_unsigned()) return ParseError{"request id must be a non-negative integer"};
    request.id = id->get<std::uint64_t>();
  }
  return request;
}

}  // namespace korvani::bridge
