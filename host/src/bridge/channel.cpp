/*
 * Channel numbers each delivery and calls the sink under one mutex, so indices reach the sink
 * consecutively, and nothing (not even a second end) follows an end.
 */
#include "bridge/channel.hpp"

namespace korvani::bridge {

void Channel::send(json message) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  json payload = {{"index", next_index_++}, {"message", std::move(message)}};
  sink_.deliver(id_, std::move(payload));
}

void Channel::end() {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  json payload = {{"index", next_index_++}, {"end", true}};
  sink_.deliver(id_, std::move(payload));
}

}  // namespace korvani::bridge
