#pragma once

#include <stdexcept>

namespace korvani::bridge {

// A failure that the page sees as the rejection message of its `invoke` call.
// Handlers throw it for expected failures; the message must be readable by a user.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvani::bridge
