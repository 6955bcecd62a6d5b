/*
 * Routes commands to handlers and converts every result into an Outcome. invoke posts the work to
 * the thread pool, and call runs the permission check, the handler lookup and the handler, mapping
 * CommandError and other exceptions to coded failures. The constructor registers the built-in
 * resource-close command. The destructor joins the pool, so queued commands finish before the
 * dispatcher goes.
 */
#include "bridge/dispatcher.hpp"

#include <boost/asio/post.hpp>
#include <stdexcept>

#include "common/log.hpp"

namespace korvani::bridge {
namespace {

// Accepts non-negative JSON integers only; -1 and 1.5 are both rejected.
bool is_id(const json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

}  // namespace

std::shared_ptr<Channel> CallContext::channel(const json& args, const std::string& name) const {
  auto arg = args.find(name);
  if (arg == args.end() || !arg->is_object()) throw CommandError("argument " + name + " must be a channel");
  auto id = arg->find(kChannelKey);
  if (id == arg->end() || !is_id(*id)) {
    throw CommandError("argument " + name + " must be a channel");
  }
  // Every call makes a new Channel on this call's event sink, so its indices start at 0.
  return std::make_shared<Channel>(events_, id->get<std::uint64_t>());
}

Dispatcher::Dispatcher(Permissions permissions, std::size_t workers)
    : permissions_(std::move(permissions)), pool_(workers) {
  add("plugin:resources|close", [](const json& args, CallContext& ctx) -> json {
    auto rid = args.find("rid");
    if (rid == args.end() || !is_id(*rid)) throw CommandError("rid must be a resource id");
    ctx.resources().close(rid->get<std::uint32_t>());
    return nullptr;
  });
}

Dispatcher::~Dispatcher() { pool_.join(); }

void Dispatcher::add(const std::string& name, Handler handler) {
  // emplace reports false when the name already exists, leaving the first handler in place.
  if (!handlers_.emplace(name, std::move(handler)).second) {
    throw std::logic_error("command registered twice: " + name);
  }
}

void Dispatcher::invoke(std::string cmd, json args, EventSink& events, std::function<void(Outcome)> done) {
  // `events` is captured by reference, so the sink must outlive the queued command; `done` runs on
  // the worker thread.
  boost::asio::post(pool_, [this, cmd = std::move(cmd), args = std::move(args), &events,
                            done = std::move(done)]() { done(call(cmd, args, events)); });
}

Outcome Dispatcher::call(const std::string& cmd, const json& args, EventSink& events) {
  // The permission check comes before the lookup, so an unregistered command that is also off the
  // list answers not_allowed rather than unknown_command.
  if (auto refusal = permissions_.check(cmd, args)) return Outcome::failure(*refusal, codes::kNotAllowed);
  auto handler = handlers_.find(cmd);
  if (handler == handlers_.end()) {
    return Outcome::failure("command " + cmd + " is not available", codes::kUnknownCommand);
  }
  CallContext ctx(events, resources_);
  try {
    return Outcome::success(handler->second(args, ctx));
  } catch (const CommandError& e) {
    return Outcome::failure(e);
  } catch (const std::exception& e) {
    common::log::error("[bridge] " + std::string(cmd) + " failed unexpectedly: " + e.what());
    return Outcome::failure(std::string(cmd) + " failed: " + e.what(), codes::kInternalError);
  }
}

}  // namespace korvani::bridge
