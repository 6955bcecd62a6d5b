#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "bridge/dispatcher.hpp"
#include "serve/channel_queues.hpp"
#include "serve/command_tracker.hpp"

namespace korvani::serve {

// What every connection of one bridge server shares. Owned by the server and
// outlives all of its connections.
struct ServerContext {
  bridge::Dispatcher& dispatcher;
  ChannelQueues& channels;
  CommandTracker& commands;
  std::string token;
  std::size_t body_limit;
  std::chrono::steady_clock::duration io_timeout;
  std::chrono::steady_clock::duration poll_timeout;
};

}  // namespace korvani::serve
