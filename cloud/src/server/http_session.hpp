/*
 * Declares the per-connection session that Listener creates for each admitted socket. It owns the
 * stream, a parser rebuilt for every request, the answer being written and its limiter slot. Its
 * handlers use shared_from_this, so it must be owned by a shared_ptr before run() is called.
 */
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "server/connection_limiter.hpp"
#include "server/request_executor.hpp"
#include "server/session_limits.hpp"
#include "server/upgrade_handler.hpp"

namespace korvani::cloud::server {

// One client connection: reads requests one after another (keep-alive), hands each to the
// executor and writes its answer back. Oversized or slow requests end the connection.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, RequestExecutor& executor, const SessionLimits& limits,
              std::shared_ptr<ConnectionLimiter::Slot> slot, UpgradeHandler upgrade = {});

  void run();

 private:
  using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;
  using BeastResponse = boost::beast::http::response<boost::beast::http::string_body>;

  void read_next(bool first);
  void on_header(boost::beast::error_code ec, std::size_t bytes);
  void on_read(boost::beast::error_code ec, std::size_t bytes);
  void shed();
  void handle(BeastRequest request);
  void write(Response response, bool head_request, unsigned version, bool keep_alive);
  void write_error(int status, const char* message);
  void on_write(bool close, boost::beast::error_code ec, std::size_t bytes);
  void close();
  void drain(std::size_t discarded);

  // Carries the per-phase deadline that each step sets.
  boost::beast::tcp_stream stream_;
  // Kept across requests, so bytes read past one request stay for the next.
  boost::beast::flat_buffer buffer_;
  RequestExecutor& executor_;
  SessionLimits limits_;
  std::string client_address_;
  // Optional so that read_next can emplace a new parser for each request.
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::shared_ptr<BeastResponse> response_;
  // Held while the connection is open; moved out on upgrade.
  std::shared_ptr<ConnectionLimiter::Slot> slot_;
  UpgradeHandler upgrade_;
  // Set only after a header or body size limit was exceeded.
  bool drain_before_close_ = false;
  std::vector<char> drain_buffer_;
};

}  // namespace korvani::cloud::server
