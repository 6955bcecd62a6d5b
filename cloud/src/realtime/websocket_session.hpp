/*
 * Declares the per-connection session, which is both the socket's owner and the Subscriber the
 * Registry hands matches to. It must be owned by a shared_ptr: handlers capture
 * shared_from_this(), and the registry entry holds weak_from_this(). channels_ mirrors this
 * session's registry entries by topic, keeping only the join_ref that filters stale posted work.
 * outbox_, writing_ and finished_ drive the single-writer send queue.
 */
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "realtime/caller.hpp"
#include "realtime/phoenix_message.hpp"
#include "realtime/registry.hpp"

namespace korvani::cloud::realtime {

class RealtimeService;

// One realtime client: a WebSocket speaking Phoenix channel messages. Everything but deliver()
// and token_expired() runs on the connection's strand.
class WebSocketSession : public Subscriber, public std::enable_shared_from_this<WebSocketSession> {
 public:
  using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

  WebSocketSession(boost::beast::tcp_stream stream, RealtimeService& service, Serializer serializer,
                   std::shared_ptr<void> connection_slot = {});
  ~WebSocketSession() override;

  void run(HttpRequest request);

  void deliver(const std::string& topic, const std::string& join_ref, std::vector<std::int64_t> ids,
               std::shared_ptr<const nlohmann::json> data) override;
  void token_expired(const std::string& topic, const std::string& join_ref) override;
  void session_ended(const std::string& topic, const std::string& join_ref) override;

 private:
  // Bindings and the caller live in the Registry's ChannelEntry. Locally only the join_ref is
  // needed, to match posted work.
  struct Channel {
    std::string join_ref;
  };

  void on_accept(boost::beast::error_code ec);
  void read_next();
  void on_read(boost::beast::error_code ec, std::size_t bytes);
  void handle_text(std::string_view text);
  void handle_join(const Message& message);
  void handle_leave(const Message& message);
  void handle_access_token(const Message& message);
  void close_channel(const std::string& topic, const std::string& join_ref, const std::string& reason);
  void send(const Message& message);
  void write_next();
  void on_write(boost::beast::error_code ec, std::size_t bytes);
  void finish();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  RealtimeService& service_;
  Serializer serializer_;
  std::map<std::string, Channel> channels_;
  std::deque<std::string> outbox_;
  bool writing_ = false;
  bool finished_ = false;
  // Held for the session's lifetime and released when the session is destroyed. The session never
  // reads it.
  std::shared_ptr<void> connection_slot_;
};

}  // namespace korvani::cloud::realtime
