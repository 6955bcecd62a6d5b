#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "bridge/json.hpp"

namespace korvani::bridge {

// Machine codes of failed commands, beside the readable message. The page decides by the
// code, never by the text.
namespace codes {
inline constexpr const char* kCommandFailed = "command_failed";    // a handler's expected failure
inline constexpr const char* kInvalidRequest = "invalid_request";  // the request could not be read
inline constexpr const char* kNotAllowed = "not_allowed";          // off the permission list
inline constexpr const char* kUnknownCommand = "unknown_command";  // allowed but not registered
inline constexpr const char* kInternalError = "internal_error";    // a handler failed unexpectedly
}  // namespace codes

// A failure that the page sees as the rejection of its `invoke` call: the message must be
// readable by a user; the code (and any details, such as {"sqliteCode": ...}) is for code.
// Handlers throw it for expected failures.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message, std::string code = codes::kCommandFailed,
                        json details = json::object())
      : std::runtime_error(message), code_(std::move(code)), details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  // Further machine-readable fields of the answer; an object, often empty.
  const json& details() const { return details_; }

 private:
  std::string code_;
  json details_;
};

}  // namespace korvani::bridge
