#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "bridge/json.hpp"

namespace korvani::bridge {

// Where channel messages go: the window evaluates them in the page, the bridge
// server queues them for the polling shim. Called from worker threads.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload` is {"index": n, "message": ...} or {"index": n, "end": true}.
  virtual void deliver(std::uint64_t channel_id, json payload) = 0;
};

// A stream of messages from one command to a page callback. Messages carry a
// running index starting at 0 so the page can restore order; `end` closes it.
class Channel {
 public:
  Channel(EventSink& sink, std::uint64_t id) : sink_(sink), id_(id) {}

  std::uint64_t id() const { return id_; }
  void send(json message);
  void end();

 private:
  EventSink& sink_;
  std::uint64_t id_;
  std::mutex mutex_;
  std::uint64_t next_index_ = 0;
  bool ended_ = false;
};

// The JSON form of a channel argument sent by the page: {"__korvaniChannel": <id>}.
inline constexpr const char* kChannelKey = "__korvaniChannel";

}  // namespace korvani::bridge
