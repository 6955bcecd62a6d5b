/*
 * Buffers JSON messages per channel id until a poller takes them, and lets a poller register a
 * one-shot wake callback when none are waiting. deliver, take and wait sweep idle queues first, so
 * expiry happens only when there is traffic, never on a timer. Queues appear on demand through
 * touch and go away by expiry, or when take drains one that has ended.
 */
#include "serve/channel_queues.hpp"

#include "common/log.hpp"

namespace korvani::serve {

ChannelQueues::ChannelQueues(ChannelLimits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

// operator[] creates the queue on first use, so delivering to or waiting on an unknown channel
// brings it into existence.
ChannelQueues::Queue& ChannelQueues::touch(std::uint64_t channel_id) {
  Queue& queue = queues_[channel_id];
  queue.last_activity = clock_();
  return queue;
}

// The caller must hold mutex_. A queue with a registered waiter is never expired, however old.
void ChannelQueues::expire_idle() {
  const auto now = clock_();
  for (auto it = queues_.begin(); it != queues_.end();) {
    const Queue& queue = it->second;
    // With the default five minutes, a queue last touched six minutes ago and with no waiter is
    // removed even while it still holds messages.
    if (queue.waiters.empty() && now - queue.last_activity > limits_.idle_expiry) {
      if (!queue.messages.empty()) {
        common::log::warn("[bridge-server] channel " + std::to_string(it->first) +
                          " was not read for too long; dropping its " +
                          std::to_string(queue.messages.size()) + " waiting messages");
      }
      it = queues_.erase(it);
    } else {
      ++it;
    }
  }
}

void ChannelQueues::deliver(std::uint64_t channel_id, json payload) {
  std::lock_guard lock(mutex_);
  expire_idle();
  Queue& queue = touch(channel_id);
  if (payload.contains("end")) queue.ended = true;
  queue.messages.push_back(std::move(payload));
  // With max_messages 4096, the 4097th message pushes out the first; the warning is logged once
  // per overflow run, until take clears dropping.
  if (queue.messages.size() > limits_.max_messages) {
    queue.messages.pop_front();
    if (!queue.dropping) {
      queue.dropping = true;
      common::log::warn("[bridge-server] channel " + std::to_string(channel_id) + " holds " +
                        std::to_string(limits_.max_messages) + " unread messages; dropping the oldest");
    }
  }
  // Moving the waiters out makes each callback fire once. They still run under the lock, and
  // std::mutex is not recursive, so a callback that calls back into this object would deadlock.
  auto waiters = std::move(queue.waiters);
  queue.waiters.clear();
  for (auto& [id, wake] : waiters) wake();
}

json ChannelQueues::take(std::uint64_t channel_id) {
  std::lock_guard lock(mutex_);
  expire_idle();
  json messages = json::array();
  auto it = queues_.find(channel_id);
  if (it == queues_.end()) return messages;
  Queue& queue = it->second;
  queue.last_activity = clock_();
  for (auto& message : queue.messages) messages.push_back(std::move(message));
  queue.messages.clear();
  queue.dropping = false;
  // An ended channel that still has a waiting poll is kept, so that waiter can still be woken or
  // cancelled.
  if (queue.ended && queue.waiters.empty()) queues_.erase(it);
  return messages;
}

ChannelQueues::WaiterId ChannelQueues::wait(std::uint64_t channel_id, std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  expire_idle();
  Queue& queue = touch(channel_id);
  // next_waiter_ starts at 1, so 0 never names a real waiter and tells the caller to take at once.
  if (!queue.messages.empty()) return 0;
  const WaiterId id = next_waiter_++;
  queue.waiters.emplace(id, std::move(wake));
  return id;
}

void ChannelQueues::cancel_wait(std::uint64_t channel_id, WaiterId waiter) {
  std::lock_guard lock(mutex_);
  auto it = queues_.find(channel_id);
  if (it == queues_.end()) return;
  it->second.waiters.erase(waiter);
  it->second.last_activity = clock_();
}

void ChannelQueues::cancel_all_waits() {
  std::lock_guard lock(mutex_);
  for (auto& [id, queue] : queues_) queue.waiters.clear();
}

std::size_t ChannelQueues::channel_count() const {
  std::lock_guard lock(mutex_);
  return queues_.size();
}

bool ChannelQueues::has_waiter(std::uint64_t channel_id) const {
  std::lock_guard lock(mutex_);
  auto it = queues_.find(channel_id);
  return it != queues_.end() && !it->second.waiters.empty();
}

}  // namespace korvani::serve
