// Feeds arbitrary bodies to the bridge's request parser. Besides memory and undefined-behaviour
// faults it checks that an accepted request is well formed and survives being written out and
// parsed again unchanged, and that a rejection always carries a message.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "bridge/request.hpp"

namespace {

using korvani::bridge::ParseError;
using korvani::bridge::Request;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto parsed = korvani::bridge::parse_request(body);
  if (const auto* error = std::get_if<ParseError>(&parsed)) {
    if (error->message.empty()) fail("rejection without a message");
    return 0;
  }
  const Request& request = std::get<Request>(parsed);
  if (request.cmd.empty() || request.cmd.size() > 128) fail("accepted a command name of bad length");
  if (!request.args.is_object()) fail("accepted arguments that are not an object");

  korvani::json rewritten = {{"cmd", request.cmd}, {"args", request.args}, {"id", request.id}};
  auto again = korvani::bridge::parse_request(rewritten.dump());
  const auto* same = std::get_if<Request>(&again);
  if (same == nullptr) fail("a rewritten request no longer parses");
  if (same->cmd != request.cmd || same->args != request.args || same->id != request.id) {
    fail("a rewritten request parses differently");
  }
  return 0;
}
