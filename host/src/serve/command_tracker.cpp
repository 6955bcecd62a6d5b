/*
 * Counts commands in flight: each successful start must be paired with one finish, and
 * close_and_wait refuses new starts and then blocks until the count reaches zero.
 */
#include "serve/command_tracker.hpp"

namespace korvani::serve {

bool CommandTracker::start() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++running_;
  return true;
}

void CommandTracker::finish() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void CommandTracker::close_and_wait() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace korvani::serve
