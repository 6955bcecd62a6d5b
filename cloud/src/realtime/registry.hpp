#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "realtime/binding.hpp"
#include "realtime/caller.hpp"
#include "realtime/change.hpp"

namespace korvani::cloud::realtime {

// A connected client that receives changes (a WebSocket session). Both calls come from the
// change feed's thread and must only queue work for the client's own executor.
class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual void deliver(const std::string& topic, const std::string& join_ref, std::vector<std::int64_t> ids,
                       std::shared_ptr<const nlohmann::json> data) = 0;
  virtual void token_expired(const std::string& topic, const std::string& join_ref) = 0;
  // The session of the channel's token was signed out.
  virtual void session_ended(const std::string& topic, const std::string& join_ref) {
    token_expired(topic, join_ref);
  }
};

struct Subscription {
  std::int64_t id = 0;  // the server-assigned id the client matches change messages by
  Binding binding;
};

// One joined channel of one client.
struct ChannelEntry {
  std::weak_ptr<Subscriber> subscriber;
  std::string topic;
  std::string join_ref;
  Caller caller;
  std::vector<Subscription> subscriptions;
};

// A channel with the ids of its subscriptions that a change matches.
struct Match {
  std::shared_ptr<Subscriber> subscriber;
  std::string topic;
  std::string join_ref;
  Caller caller;
  std::vector<std::int64_t> ids;
};

// Every joined channel of this process, shared by the sessions and the change feed.
class Registry {
 public:
  // Adds the channel, replacing an earlier join of the same topic by the same client.
  void put(const Subscriber* owner, ChannelEntry entry);
  void update_caller(const Subscriber* owner, const std::string& topic, const Caller& caller);
  void remove(const Subscriber* owner, const std::string& topic);
  void remove_all(const Subscriber* owner);

  // Channels with a subscription whose schema, table, event and filter admit the change. The
  // change must carry its row (trimmed rows are read back first).
  std::vector<Match> matching(const Change& change) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<const Subscriber*, std::string>, ChannelEntry> channels_;
};

}  // namespace korvani::cloud::realtime
