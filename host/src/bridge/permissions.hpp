#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "bridge/json.hpp"

namespace korvani::bridge {

// The commands the main window may send. Anything else is refused before it
// reaches a service.
class Permissions {
 public:
  // The fixed permission set of the main window.
  static Permissions main_window();

  void allow(std::string command);
  // Returns the refusal message, or nothing when the call is permitted.
  std::optional<std::string> check(std::string_view command, const json& args) const;

 private:
  std::set<std::string, std::less<>> allowed_;
};

}  // namespace korvani::bridge
