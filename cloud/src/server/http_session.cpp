/*
 * Drives one connection through a chain of asynchronous steps on the stream's executor. read_next
 * arms a fresh parser, a deadline and idle registration. on_header marks the slot busy and reads
 * the body. on_read turns errors into a close or an error answer. handle either passes the stream
 * to the upgrade handler or submits a translated Request to the executor, whose answer is posted
 * back to write. on_write then loops into read_next or closes. Every pending handler holds
 * shared_from_this, which keeps the session alive; the limiter slot is held for as long as the
 * session or the upgrade owner keeps it.
 */
#include "server/http_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cctype>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace korvani::cloud::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

// Draining lasts at most 2 seconds and discards at most 16 MiB.
constexpr std::chrono::seconds kDrainTime{2};
constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;

// The entry the nearest proxy appended: the last one of X-Forwarded-For.
std::string_view last_forwarded_address(std::string_view header) {
  const std::size_t comma = header.rfind(',');
  std::string_view last = comma == std::string_view::npos ? header : header.substr(comma + 1);
  while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
  while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  return last;
}

Request to_request(http::request<http::string_body>&& beast_request, const std::string& client_address,
                   bool trust_forwarded_for) {
  Request request;
  const auto method = beast_request.method_string();
  request.method = std::string(method.data(), method.size());
  const auto beast_target = beast_request.target();
  const std::string_view target(beast_target.data(), beast_target.size());
  const std::size_t question = target.find('?');
  request.path = common::percent_decode(target.substr(0, question), false);
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  for (const auto& field : beast_request) {
    const auto name_view = field.name_string();
    const auto value_view = field.value();
    std::string name = common::ascii_lower(std::string_view(name_view.data(), name_view.size()));
    std::string value(value_view.data(), value_view.size());
    // The value is copied rather than moved because on a repeated name it is appended to the
    // earlier one.
    auto [it, inserted] = request.headers.emplace(std::move(name), value);
    if (!inserted) it->second += ", " + value;
  }
  request.body = std::move(beast_request.body());
  request.client_address = client_address;
  // X-Forwarded-For replaces the socket peer only when configured to trust it.
  if (trust_forwarded_for) {
    const std::string_view forwarded = last_forwarded_address(request.header("x-forwarded-for"));
    if (!forwarded.empty()) request.client_address = std::string(forwarded);
  }
  return request;
}

}  // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, RequestExecutor& executor, const SessionLimits& limits,
                         std::shared_ptr<ConnectionLimiter::Slot> slot, UpgradeHandler upgrade)
    : stream_(std::move(socket)),
      executor_(executor),
      limits_(limits),
      slot_(std::move(slot)),
      upgrade_(std::move(upgrade)) {
  beast::error_code ec;
  // If the peer is already gone, client_address_ stays empty.
  const auto endpoint = stream_.socket().remote_endpoint(ec);
  if (!ec) client_address_ = endpoint.address().to_string();
}

void HttpSession::run() {
  // The first read is started on the stream's executor.
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_next(true); });
}

void HttpSession::read_next(bool first) {
  // A beast parser reads one message, so each request gets a new one and the limits are applied
  // again.
  parser_.emplace();
  parser_->body_limit(limits_.max_body_bytes);
  parser_->header_limit(static_cast<std::uint32_t>(limits_.max_header_bytes));
  // A fresh connection must send its request promptly; a kept-alive one may idle a while first.
  stream_.expires_after(first ? limits_.header_timeout : limits_.idle_timeout);
  // Until its request arrives the connection is idle, and the first to go when connections run short.
  slot_->idle([weak = weak_from_this()] {
    // The weak capture keeps the limiter's stored callback from holding the session alive. The
    // callback may run on another thread, so it only posts shed to the session's executor.
    if (const auto self = weak.lock()) net::post(self->stream_.get_executor(), [self] { self->shed(); });
  });
  // Only the header is awaited first, so the slot turns busy as soon as headers arrive, before the
  // body.
  http::async_read_header(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
}

// Closing aborts the pending read; on_read then sees operation_aborted or bad_descriptor and
// writes nothing.
void HttpSession::shed() {
  common::log::debug("closing an idle connection to make room for a new one");
  beast::error_code ec;
  stream_.socket().close(ec);
}

void HttpSession::on_header(beast::error_code ec, std::size_t bytes) {
  // Marked busy even on error, so a failing connection is not offered for shedding.
  slot_->busy();
  // A request without a body (e.g. GET) is already done after its header.
  if (ec || parser_->is_done()) return on_read(ec, bytes);
  // The body gets its own deadline.
  stream_.expires_after(limits_.read_timeout);
  http::async_read(stream_, buffer_, *parser_,
                   beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
}

void HttpSession::on_read(beast::error_code ec, std::size_t) {
  // These errors come from shed closing the socket; the session ends silently.
  if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor) return;  // shed
  // The client left or timed out, so no answer is written.
  if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::connection_reset) {
    return close();
  }
  if (ec == http::error::body_limit || ec == http::error::header_limit) {
    // The client is likely still sending what was refused. Closing with its bytes unread would
    // reset the connection and could destroy the answer before the client reads it.
    drain_before_close_ = true;
    if (ec == http::error::body_limit) return write_error(413, "Request body is too large");
    return write_error(431, "Request headers are too large");
  }
  if (ec) {
    common::log::debug("dropping a connection after a bad request: " + ec.message());
    return write_error(400, "Malformed HTTP request");
  }
  // release moves the parsed message out of the parser.
  handle(parser_->release());
}

void HttpSession::handle(BeastRequest beast_request) {
  // Stream, request and slot are all moved to the handler; this session keeps nothing and is
  // released once no handler refers to it.
  if (upgrade_ && beast::websocket::is_upgrade(beast_request)) {
    // The connection leaves this session; the handler sets its own deadlines.
    stream_.expires_never();
    return upgrade_(std::move(stream_), std::move(beast_request), std::move(slot_));
  }
  // Read before the request is moved into to_request.
  const bool head_request = beast_request.method() == http::verb::head;
  const unsigned version = beast_request.version();
  const bool keep_alive = beast_request.keep_alive();
  // The handler may take a while (database, hashing); the socket waits without a deadline.
  stream_.expires_never();
  executor_.submit(to_request(std::move(beast_request), client_address_, limits_.trust_forwarded_for),
                   [self = shared_from_this(), head_request, version, keep_alive](Response response) {
                     net::post(self->stream_.get_executor(), [self, response = std::move(response),
                                                              head_request, version, keep_alive]() mutable {
                       self->write(std::move(response), head_request, version, keep_alive);
                     });
                   });
}

void HttpSession::write(Response response, bool head_request, unsigned version, bool keep_alive) {
  // Held as a member so it outlives the async_write that refers to it.
  response_ = std::make_shared<BeastResponse>();
  response_->version(version);
  response_->result(static_cast<unsigned>(response.status));
  for (auto& [name, value] : response.headers) response_->set(name, value);
  response_->set(http::field::server, "korvani-cloud");
  response_->keep_alive(keep_alive);
  // HEAD answers carry the Content-Length of the body they would have, but no body.
  if (head_request) {
    response_->content_length(response.body.size());
  } else {
    response_->body() = std::move(response.body);
    response_->prepare_payload();
  }
  stream_.expires_after(limits_.write_timeout);
  http::async_write(
      stream_, *response_,
      beast::bind_front_handler(&HttpSession::on_write, shared_from_this(), response_->need_eof()));
}

void HttpSession::write_error(int status, const char* message) {
  Response response = json_response(status, {{"message", message}});
  // Version 11 means HTTP/1.1; keep_alive false makes the connection close after the error.
  write(std::move(response), false, 11, false);
}

void HttpSession::on_write(bool close_after, beast::error_code ec, std::size_t) {
  if (ec) {
    common::log::debug("writing an answer failed: " + ec.message());
    return close();
  }
  // The answer is released before the next request's read with the idle deadline.
  response_.reset();
  if (close_after) return close();
  read_next(false);
}

void HttpSession::close() {
  beast::error_code ec;
  // Only the send half is shut, so draining can still read. The descriptor goes when the session
  // object is destroyed.
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
  if (drain_before_close_) drain(0);
}

// Reads and discards what the client still sends after its answer, for a short while and up to
// a bound, so that it can read the answer before the socket closes.
void HttpSession::drain(std::size_t discarded) {
  // The deadline is set on the first call only, so every drain read shares one 2-second window.
  if (discarded == 0) stream_.expires_after(kDrainTime);
  if (discarded > kDrainBytes) return;
  // Reads in 64 KiB chunks.
  drain_buffer_.resize(64 * 1024);
  stream_.async_read_some(net::buffer(drain_buffer_),
                          [self = shared_from_this(), discarded](beast::error_code ec, std::size_t bytes) {
                            // End of stream, the deadline or any error ends the drain; the session
                            // is then released.
                            if (ec) return;
                            self->drain(discarded + bytes);
                          });
}

}  // namespace korvani::cloud::server
