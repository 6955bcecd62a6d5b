#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for updater tests: serves fixed responses by
// path, one request per connection, on a background thread.

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace korvani::updater::testing {

struct Route {
  unsigned status = 200;
  std::string body;
  // When set, respond() marks the response chunked instead of computing a length, which lets tests
  // exercise downloads of unknown size.
  bool chunked = false;  // Transfer-Encoding: chunked, so no Content-Length is sent
  std::string location;  // sent as Location when not empty

  static Route ok(std::string body, bool chunked = false) { return {200, std::move(body), chunked, {}}; }
  static Route status_only(unsigned status) {
    // The body names the status, so an error message that quotes the body or status can be
    // matched, such as "404" for a missing route.
    return {status, "status " + std::to_string(status), false, {}};
  }
  // A 302 with an empty body; only the Location header carries the target.
  static Route redirect(std::string location) { return {302, {}, false, std::move(location)}; }
};

class LocalHttpServer {
 public:
  // Binding port 0 lets the OS pick a free port. acceptor_ is declared after io_, so io_ already
  // exists when the acceptor is built from it.
  LocalHttpServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    // The chosen port is read back so url() can build addresses. It is set before the thread
    // starts, so serve() never races with it.
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }

  ~LocalHttpServer() {
    // Set before the wake-up connection, so serve() sees it as soon as accept returns and exits
    // instead of handling that connection.
    stopping_ = true;
    // Wake the blocking accept with one last connection.
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket wake(io_);
    // A failed connect is ignored; ec only keeps it from throwing.
    wake.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
  }

  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  void route(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  int requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
  }

 private:
  void serve() {
    namespace http = boost::beast::http;
    while (true) {
      boost::system::error_code ec;
      boost::asio::ip::tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      // The stop flag is checked before the accept error, so the wake-up connection from the
      // destructor is never read or answered.
      if (stopping_) return;
      // A failed accept or read only drops that connection; the loop keeps serving later ones.
      if (ec) continue;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, ec);
      if (ec) continue;
      http::response<http::string_body> response = respond(std::string(request.target()));
      // The response echoes the client's HTTP version, and keep_alive(false) tells the client the
      // connection closes after this one reply.
      response.version(request.version());
      response.keep_alive(false);
      http::write(socket, response, ec);
      socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }
  }

  boost::beast::http::response<boost::beast::http::string_body> respond(const std::string& target) {
    namespace http = boost::beast::http;
    Route route = Route::status_only(404);
    {
      std::lock_guard lock(mutex_);
      // Counting happens before the lookup, so unmatched targets are counted too. The key is the
      // raw target, so "/a?x=1" and "/a" are counted separately.
      ++hits_[target];
      // The route is copied out under the lock, so building the response needs no lock and later
      // route() calls cannot change it.
      if (auto it = routes_.find(target); it != routes_.end()) route = it->second;
    }
    // 11 is Beast's encoding of HTTP/1.1.
    http::response<http::string_body> response(static_cast<http::status>(route.status), 11);
    response.set(http::field::content_type, "application/octet-stream");
    if (!route.location.empty()) response.set(http::field::location, route.location);
    response.body() = route.body;
    // prepare_payload sets Content-Length from the body; the chunked branch sends no length, so
    // clients cannot announce a size.
    if (route.chunked)
      response.chunked(true);
    else
      response.prepare_payload();
    return response;
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  // mutable so the const requests() can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
};

// An address on which nothing listens: the port was bound once and released.
inline std::string unreachable_url(const std::string& path) {
  // Binds an ephemeral loopback port only to learn a free port number, then closes it, so
  // connecting to the returned URL is expected to be refused.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  acceptor.close();
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace korvani::updater::testing
