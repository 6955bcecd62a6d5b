#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "bridge/channel.hpp"
#include "bridge/json.hpp"

namespace korvani::serve {

struct ChannelLimits {
  std::size_t max_messages = 4096;
  std::chrono::steady_clock::duration idle_expiry = std::chrono::minutes(5);
};

// Holds channel messages until the page fetches them with POST /channel.
// Queues are bounded: a full queue drops its oldest message, and a queue that
// nobody has touched for `idle_expiry` is forgotten, so a page that never polls
// cannot grow memory without limit.
class ChannelQueues : public bridge::EventSink {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using WaiterId = std::uint64_t;

  explicit ChannelQueues(ChannelLimits limits = {}, Clock clock = std::chrono::steady_clock::now);

  void deliver(std::uint64_t channel_id, json payload) override;

  // Removes and returns the waiting messages (a JSON array, in index order). A
  // channel that has ended and has nothing left is forgotten.
  json take(std::uint64_t channel_id);

  // Registers `wake` to be called once when a message for the channel arrives.
  // Returns 0 and registers nothing when messages are already waiting. `wake` runs
  // on the delivering thread with the queues locked, so it must only hand off work.
  WaiterId wait(std::uint64_t channel_id, std::function<void()> wake);
  void cancel_wait(std::uint64_t channel_id, WaiterId waiter);
  // Drops every waiter; used when the server stops.
  void cancel_all_waits();

  std::size_t channel_count() const;
  // True while a poll of the channel waits for messages.
  bool has_waiter(std::uint64_t channel_id) const;

 private:
  struct Queue {
    std::deque<json> messages;
    std::map<WaiterId, std::function<void()>> waiters;
    std::chrono::steady_clock::time_point last_activity;
    bool ended = false;
    bool dropping = false;
  };

  Queue& touch(std::uint64_t channel_id);
  void expire_idle();

  ChannelLimits limits_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Queue> queues_;
  WaiterId next_waiter_ = 1;
};

}  // namespace korvani::serve
