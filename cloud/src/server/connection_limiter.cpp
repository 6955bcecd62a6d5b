/*
 * Counts open client connections against a fixed cap and keeps the idle ones in a list, oldest
 * first, so that admitting past the cap can push one out. A Slot keeps its limiter alive through a
 * shared pointer. It joins the idle list through idle(), leaves it through busy(), and gives its
 * count back when destroyed unless it was already shed. take_idle_locked runs under the mutex and
 * takes the victim out of the count; the shed function it returns is called only after the lock is
 * released. Two free helpers raise the descriptor soft limit and derive the cap from it.
 */
#include "server/connection_limiter.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/log.hpp"

namespace korvani::cloud::server {

// A requested cap of 0 becomes 1.
ConnectionLimiter::ConnectionLimiter(std::size_t max_connections)
    : max_(std::max<std::size_t>(1, max_connections)) {}

// The caller must hold mutex_. An empty function means no idle slot, and callers use that to
// refuse.
std::function<void()> ConnectionLimiter::take_idle_locked() {
  if (idle_.empty()) return {};
  Slot* oldest = idle_.front();
  idle_.pop_front();
  // Cleared so that busy() and the destructor do not erase an iterator that was already popped.
  oldest->is_idle_ = false;
  // Its place counts as free from now on; the connection closes shortly after.
  oldest->counted_ = false;
  // With max 100 and 100 open, this drops the count to 99, and admit's following increment brings
  // it back to 100.
  --open_;
  return std::move(oldest->shed_);
}

std::shared_ptr<ConnectionLimiter::Slot> ConnectionLimiter::admit() {
  std::function<void()> shed;
  {
    std::lock_guard lock(mutex_);
    if (open_ >= max_) {
      shed = take_idle_locked();
      // Full and nothing idle: refuse without counting.
      if (!shed) return nullptr;
    }
    ++open_;
  }
  // Called outside the lock, so the session's close is posted without holding the limiter's mutex.
  if (shed) shed();
  // shared_from_this requires the limiter to be owned by a shared_ptr; otherwise it throws
  // std::bad_weak_ptr.
  return std::make_shared<Slot>(shared_from_this());
}

bool ConnectionLimiter::shed_one() {
  std::function<void()> shed;
  {
    std::lock_guard lock(mutex_);
    shed = take_idle_locked();
  }
  if (!shed) return false;
  shed();
  return true;
}

std::size_t ConnectionLimiter::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

// Calling it on a slot that is already idle moves the slot to the back of the list, so it becomes
// the last to be shed, and stores the new shed function.
void ConnectionLimiter::Slot::idle(std::function<void()> shed) {
  std::lock_guard lock(limiter_->mutex_);
  if (!counted_) return;  // already shed
  shed_ = std::move(shed);
  if (is_idle_) limiter_->idle_.erase(position_);
  position_ = limiter_->idle_.insert(limiter_->idle_.end(), this);
  is_idle_ = true;
}

// A no-op unless the slot is idle; it drops the stored shed function.
void ConnectionLimiter::Slot::busy() {
  std::lock_guard lock(limiter_->mutex_);
  if (!is_idle_) return;
  limiter_->idle_.erase(position_);
  is_idle_ = false;
  shed_ = nullptr;
}

// A shed slot already left the count, so counted_ keeps open_ from being decremented twice.
ConnectionLimiter::Slot::~Slot() {
  std::lock_guard lock(limiter_->mutex_);
  if (is_idle_) limiter_->idle_.erase(position_);
  if (counted_) --limiter_->open_;
}

std::size_t raise_descriptor_limit() {
  rlimit limit{};
  // If the limit cannot be read, 1024 is assumed.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    common::log::warn(std::string("cannot read the open-file limit: ") + std::strerror(errno));
    return 1024;
  }
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // If raising fails, the old soft limit is kept and returned.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    } else {
      common::log::warn(std::string("cannot raise the open-file limit: ") + std::strerror(errno));
    }
  }
  // An unlimited soft limit is reported as 1,048,576.
  if (limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t connection_cap(std::size_t descriptor_limit, std::size_t reserved) {
  constexpr std::size_t kAtLeast = 16;
  // Beyond this the cost of one connection's buffers matters more than descriptors.
  constexpr std::size_t kAtMost = 100000;
  // With limit 1024 and reserved 64 the cap is 960. With limit 70 it is 16, since 70 <= 80. With
  // limit 1<<20 it is 100000.
  if (descriptor_limit <= reserved + kAtLeast) return kAtLeast;
  return std::min(descriptor_limit - reserved, kAtMost);
}

}  // namespace korvani::cloud::server
