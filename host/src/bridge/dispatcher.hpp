#pragma once

#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bridge/channel.hpp"
#include "bridge/command_error.hpp"
#include "bridge/json.hpp"
#include "bridge/permissions.hpp"
#include "bridge/resource_table.hpp"

namespace korvani::bridge {

// What a running command may reach besides its arguments.
class CallContext {
 public:
  CallContext(EventSink& events, ResourceTable& resources) : events_(events), resources_(resources) {}

  ResourceTable& resources() { return resources_; }
  // The channel passed as argument `name` ({"__korvaniChannel": id}); throws CommandError
  // when the argument is missing or is not a channel.
  std::shared_ptr<Channel> channel(const json& args, const std::string& name) const;

 private:
  EventSink& events_;
  ResourceTable& resources_;
};

using Handler = std::function<json(const json& args, CallContext& ctx)>;

struct Outcome {
  bool ok = false;
  json value;                     // the result when ok
  std::string error;              // the message when not ok
  std::string code;               // the machine code when not ok (codes:: or a service's own)
  json details = json::object();  // further machine fields when not ok

  static Outcome success(json value) { return {true, std::move(value), {}, {}, json::object()}; }
  static Outcome failure(std::string message, std::string code, json details = json::object()) {
    return {false, nullptr, std::move(message), std::move(code), std::move(details)};
  }
  static Outcome failure(const CommandError& error) {
    return failure(error.what(), error.code(), error.details());
  }
};

// Routes commands by name to the registered services. Commands run on a worker
// pool, never on the caller's thread, and answer through a callback.
class Dispatcher {
 public:
  explicit Dispatcher(Permissions permissions, std::size_t workers = 4);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Throws std::logic_error when the name is already registered.
  void add(const std::string& name, Handler handler);

  // Runs the command on the pool; `done` is called on a worker thread.
  void invoke(std::string cmd, json args, EventSink& events, std::function<void(Outcome)> done);

  // Runs the command on the calling thread. The bridge server and tests use it.
  Outcome call(const std::string& cmd, const json& args, EventSink& events);

  ResourceTable& resources() { return resources_; }

 private:
  Permissions permissions_;
  std::map<std::string, Handler, std::less<>> handlers_;
  ResourceTable resources_;
  boost::asio::thread_pool pool_;
};

}  // namespace korvani::bridge
