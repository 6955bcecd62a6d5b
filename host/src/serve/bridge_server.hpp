#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bridge/dispatcher.hpp"
#include "serve/channel_queues.hpp"
#include "serve/command_tracker.hpp"
#include "serve/server_context.hpp"

namespace korvani::serve {

class Listener;

struct ServerOptions {
  std::string host = "127.0.0.1";  // 127.0.0.1, ::1 or localhost
  std::uint16_t port = 0;          // 0 picks a free port; see BridgeServer::port()
  std::string token;               // required on every request as "Authorization: Bearer <token>"
  // Large enough for a whole pulled table sent as one statement batch (about 1 KiB a row).
  std::size_t body_limit = 128 * 1024 * 1024;
  std::chrono::steady_clock::duration io_timeout = std::chrono::seconds(30);
  std::chrono::steady_clock::duration poll_timeout = std::chrono::seconds(20);
  ChannelLimits channel_limits;
};

// The command dispatcher over loopback HTTP: POST /invoke runs a command, POST
// /channel long-polls channel messages. Listens as soon as it is constructed and
// serves on a thread of its own until stop() or destruction.
class BridgeServer {
 public:
  // Throws std::invalid_argument for a host that is not loopback or an empty token,
  // and boost::system::system_error when the address cannot be bound.
  BridgeServer(bridge::Dispatcher& dispatcher, ServerOptions options);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  const boost::asio::ip::address& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  const ChannelQueues& channels() const { return channels_; }

  // Stops accepting, waits for running commands to finish, then closes every
  // connection (an answer still being written may be cut off). Safe to call more than once.
  void stop();

 private:
  ServerOptions options_;
  boost::asio::ip::address address_;
  ChannelQueues channels_;
  CommandTracker commands_;
  ServerContext context_;
  // Declared after everything the connections refer to: destroying the I/O context
  // destroys the connections still queued in it, which closes their sockets.
  std::optional<boost::asio::io_context> ioc_;
  std::shared_ptr<Listener> listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  bool stopped_ = false;
};

}  // namespace korvani::serve
