/*
 * Keeps the channels each subscriber has joined, keyed by subscriber pointer and topic, under one
 * mutex, and answers for each change which channels hold subscriptions that admit it. Matches are
 * built under the lock and returned by value, so the caller delivers without holding it.
 */
#include "realtime/registry.hpp"

namespace korvani::cloud::realtime {
namespace {

// Every check must pass: event, schema, then table when one is named, then the filter against the
// new record; a binding without a table admits every table of its schema.
bool admits(const Binding& binding, const Change& change) {
  if (!event_matches(binding.event, change.type)) return false;
  if (binding.schema != change.schema) return false;
  if (binding.table && *binding.table != change.table) return false;
  return !binding.filter || filter_matches(*binding.filter, change.record);
}

}  // namespace

void Registry::put(const Subscriber* owner, ChannelEntry entry) {
  std::lock_guard lock(mutex_);
  auto key = std::make_pair(owner, entry.topic);
  // Joining the same topic again replaces the earlier entry instead of adding a second one.
  channels_.insert_or_assign(std::move(key), std::move(entry));
}

void Registry::update_caller(const Subscriber* owner, const std::string& topic, const Caller& caller) {
  std::lock_guard lock(mutex_);
  const auto found = channels_.find(std::make_pair(owner, topic));
  if (found != channels_.end()) found->second.caller = caller;
}

void Registry::remove(const Subscriber* owner, const std::string& topic) {
  std::lock_guard lock(mutex_);
  channels_.erase(std::make_pair(owner, topic));
}

void Registry::remove_all(const Subscriber* owner) {
  std::lock_guard lock(mutex_);
  // The empty topic is the smallest string, so lower_bound lands on this owner's first entry, and
  // the loop stops at the next owner.
  for (auto it = channels_.lower_bound(std::make_pair(owner, std::string()));
       it != channels_.end() && it->first.first == owner;) {
    it = channels_.erase(it);
  }
}

std::vector<Match> Registry::matching(const Change& change) const {
  std::vector<Match> matches;
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : channels_) {
    std::vector<std::int64_t> ids;
    for (const auto& subscription : entry.subscriptions) {
      if (admits(subscription.binding, change)) ids.push_back(subscription.id);
    }
    if (ids.empty()) continue;
    // A subscriber that is already destroyed is skipped; its entry stays until it is removed.
    auto subscriber = entry.subscriber.lock();
    if (!subscriber) continue;
    matches.push_back(
        Match{std::move(subscriber), entry.topic, entry.join_ref, entry.caller, std::move(ids)});
  }
  return matches;
}

std::size_t Registry::size() const {
  std::lock_guard lock(mutex_);
  return channels_.size();
}

}  // namespace korvani::cloud::realtime
