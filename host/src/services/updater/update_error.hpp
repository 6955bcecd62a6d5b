#pragma once

#include "bridge/command_error.hpp"

namespace korvani::updater {

// An update step that failed for a reason the user can read: a bad feed, a network
// failure, a signature that does not verify. The page sees the message as the error
// of its updater command.
class UpdateError : public bridge::CommandError {
 public:
  using bridge::CommandError::CommandError;
};

}  // namespace korvani::updater
