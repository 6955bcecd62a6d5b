#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <memory>
#include <optional>

#include "serve/channel_queues.hpp"
#include "serve/responses.hpp"
#include "serve/routes.hpp"
#include "serve/server_context.hpp"

namespace korvani::serve {

// One HTTP/1.1 connection. Requests are handled one at a time: a command runs on
// the dispatcher's workers and its answer is written when it is done, so the I/O
// thread never waits for a command.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket&& socket, const ServerContext& context);

  void run();

 private:
  void read_request();
  void on_read(boost::beast::error_code ec);
  void handle(const HttpRequest& request);
  void start_command(bridge::Request request);
  void start_poll(std::uint64_t channel_id);
  void wake_poll(std::uint64_t generation);
  void finish_poll();
  void send(const Reply& reply);
  void on_write(boost::beast::error_code ec, bool close);
  void start_linger();
  void linger();
  void close();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  const ServerContext& context_;
  std::optional<http::request_parser<http::string_body>> parser_;
  RequestInfo info_;
  std::unique_ptr<HttpResponse> response_;
  bool linger_after_write_ = false;
  std::array<char, 4096> discard_{};

  boost::asio::steady_timer poll_timer_;
  std::uint64_t poll_channel_ = 0;
  ChannelQueues::WaiterId poll_waiter_ = 0;
  std::uint64_t poll_generation_ = 0;
  bool polling_ = false;
};

}  // namespace korvani::serve
