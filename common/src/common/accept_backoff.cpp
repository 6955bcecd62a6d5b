/*
 * Turns each failed accept into a pause and keeps one flag so that a run of failures logs one
 * warning when it starts and one notice when an accept next succeeds.
 */
#include "common/accept_backoff.hpp"

#include <cerrno>

#include "common/log.hpp"

namespace korvani::common {

bool AcceptBackoff::out_of_descriptors(int error_number) {
  return error_number == EMFILE || error_number == ENFILE;
}

std::chrono::milliseconds AcceptBackoff::failed(int error_number, const std::string& message) {
  if (!failing_) {
    log::warn(listener_ + ": accepting a connection failed: " + message + "; trying again until it works");
    failing_ = true;
  }
  // Short while descriptors are short, since one is usually freed within moments.
  return std::chrono::milliseconds(out_of_descriptors(error_number) ? 20 : 100);
}

void AcceptBackoff::succeeded() {
  // Successes that follow no failure log nothing.
  if (!failing_) return;
  failing_ = false;
  log::info(listener_ + ": accepting connections again");
}

}  // namespace korvani::common
