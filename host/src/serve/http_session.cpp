/*
 * Drives one connection through a loop of read, handle and write on the socket's executor.
 * read_request parses a request, handle routes it, and one send follows; when the write completes,
 * the session reads the next request, closes or lingers. Commands run on the dispatcher and post
 * their answer back to this executor. Channel polls answer at once, or park a waiter in
 * ChannelQueues and arm poll_timer_, whose completion produces the answer. Pending operations
 * capture shared_from_this, so the session lives until its last handler runs; the channel waiter
 * alone holds a weak reference.
 */
#include "serve/http_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>

#include "common/log.hpp"

namespace korvani::serve {
namespace beast = boost::beast;
namespace net = boost::asio;

namespace {

// After refusing an oversized body the server reads and discards what the client is
// still sending for this long before closing, so the client sees the answer instead
// of a connection reset.
constexpr auto kLingerTime = std::chrono::seconds(2);

// Errors that are the ordinary end of a connection rather than a fault.
bool is_routine_close(beast::error_code ec) {
  return ec == beast::error::timeout || ec == net::error::operation_aborted || ec == net::error::eof ||
         ec == net::error::connection_reset || ec == net::error::broken_pipe ||
         ec == http::error::end_of_stream;
}

}  // namespace

HttpSession::HttpSession(net::ip::tcp::socket&& socket, const ServerContext& context)
    : stream_(std::move(socket)), context_(context), poll_timer_(stream_.get_executor()) {}

void HttpSession::run() {
  // Dispatching onto the stream's executor makes the first read, and so every later handler, run
  // in that same context.
  net::dispatch(stream_.get_executor(),
                beast::bind_front_handler(&HttpSession::read_request, shared_from_this()));
}

void HttpSession::read_request() {
  // A beast parser handles one message, so each request gets a fresh parser, and the body limit
  // and timeout are applied again.
  parser_.emplace();
  parser_->body_limit(context_.body_limit);
  stream_.expires_after(context_.io_timeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void HttpSession::on_read(beast::error_code ec) {
  // The timeout covers only reading; a command or poll may take as long as it needs, and send arms
  // the timer again.
  stream_.expires_never();
  // The headers were parsed, so version and origin come from the partial request; the unread rest
  // of the body is why the connection lingers after the 413.
  if (ec == http::error::body_limit) {
    info_ = RequestInfo::of(parser_->get());
    info_.keep_alive = false;
    linger_after_write_ = true;
    send({http::status::payload_too_large, error_body("request body is too large"), {}, false});
    return;
  }
  // Other parse errors in the beast HTTP category get a 400. end_of_stream and partial_message
  // mean the peer closed, so they fall through to a plain close.
  if (ec && ec.category() == http::make_error_code(http::error::bad_method).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message) {
    // Nothing usable was parsed, so the reply uses the default version 1.1 and no origin.
    info_ = RequestInfo{};
    info_.keep_alive = false;
    send({http::status::bad_request, error_body("malformed HTTP request: " + ec.message()), {}, false});
    return;
  }
  if (ec) {
    if (!is_routine_close(ec)) common::log::warn("[bridge-server] reading a request failed: " + ec.message());
    close();
    return;
  }
  handle(parser_->get());
}

void HttpSession::handle(const HttpRequest& request) {
  info_ = RequestInfo::of(request);
  Route route = route_request(request, context_.token);
  if (auto* call = std::get_if<InvokeCall>(&route)) {
    start_command(std::move(call->request));
  } else if (auto* poll = std::get_if<ChannelPoll>(&route)) {
    start_poll(poll->channel_id);
  } else {
    send(std::get<Reply>(route));
  }
}

void HttpSession::start_command(bridge::Request request) {
  if (!context_.commands.start()) {
    send({http::status::service_unavailable, error_body("the bridge server is stopping"), {}, false});
    return;
  }
  CommandTracker& commands = context_.commands;
  // The executor sits in an optional so the lambda can drop its copy before commands.finish, as
  // the note inside explains.
  auto answer = [self = shared_from_this(), executor = std::optional(stream_.get_executor()),
                 &commands](bridge::Outcome outcome) mutable {
    // Everything that belongs to the server's I/O context (the session, the strand)
    // leaves the worker before the command counts as finished: from then on the
    // server may stop and destroy that context.
    net::post(*executor, [self = std::move(self), outcome = std::move(outcome)] {
      self->send({http::status::ok, invoke_body(outcome), {}, false});
    });
    executor.reset();
    commands.finish();
  };
  context_.dispatcher.invoke(std::move(request.cmd), std::move(request.args), context_.channels,
                             std::move(answer));
}

void HttpSession::start_poll(std::uint64_t channel_id) {
  json messages = context_.channels.take(channel_id);
  // Messages that are already waiting are answered without registering a waiter.
  if (!messages.empty()) {
    send({http::status::ok, channel_body(std::move(messages)), {}, false});
    return;
  }
  polling_ = true;
  poll_channel_ = channel_id;
  // The generation ties a wake to this poll only; a wake posted for an earlier poll on this
  // session finds a newer generation and is ignored.
  const std::uint64_t generation = ++poll_generation_;
  auto executor = stream_.get_executor();
  // The callback runs on the delivering thread under the queues' lock, so it only posts. The weak
  // pointer keeps a waiter that is never woken from holding the session alive.
  poll_waiter_ = context_.channels.wait(channel_id, [weak = weak_from_this(), executor, generation] {
    net::post(executor, [weak, generation] {
      if (auto self = weak.lock()) self->wake_poll(generation);
    });
  });
  if (poll_waiter_ == 0) {  // a message arrived between take and wait
    polling_ = false;
    send({http::status::ok, channel_body(context_.channels.take(channel_id)), {}, false});
    return;
  }
  // The timer ends the poll either way: it fires on timeout, and wake_poll cancels it early, so
  // the handler ignores the error code.
  poll_timer_.expires_after(context_.poll_timeout);
  poll_timer_.async_wait([self = shared_from_this()](beast::error_code) { self->finish_poll(); });
}

void HttpSession::wake_poll(std::uint64_t generation) {
  // Example: while the poll with generation 3 waits, a wake carrying 2 does nothing and a wake
  // carrying 3 cancels the timer.
  if (polling_ && generation == poll_generation_) poll_timer_.cancel();
}

void HttpSession::finish_poll() {
  polling_ = false;
  // Removing the waiter first stops a later delivery from waking a poll that has already answered;
  // the take then collects whatever arrived, possibly nothing.
  context_.channels.cancel_wait(poll_channel_, poll_waiter_);
  send({http::status::ok, channel_body(context_.channels.take(poll_channel_)), {}, false});
}

void HttpSession::send(const Reply& reply) {
  response_ = std::make_unique<HttpResponse>(make_response(reply, info_));
  // need_eof follows the keep-alive flag copied from the request, so it decides whether the next
  // request is read after this write.
  const bool close = response_->need_eof();
  stream_.expires_after(context_.io_timeout);
  http::async_write(
      stream_, *response_,
      [self = shared_from_this(), close](beast::error_code ec, std::size_t) { self->on_write(ec, close); });
}

void HttpSession::on_write(beast::error_code ec, bool close) {
  // The response is freed only now because async_write reads from it until completion.
  response_.reset();
  if (ec) {
    if (!is_routine_close(ec))
      common::log::warn("[bridge-server] writing a response failed: " + ec.message());
    this->close();
    return;
  }
  // A 413 always has keep-alive off, so lingering has to be checked before close.
  if (linger_after_write_) {
    start_linger();
  } else if (close) {
    this->close();
  } else {
    read_request();
  }
}

void HttpSession::start_linger() {
  beast::error_code ignored;
  // Half-closing the send side lets the client read the whole answer while the rest of its upload
  // is drained.
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  stream_.expires_after(kLingerTime);
  linger();
}

void HttpSession::linger() {
  // Reads into a throwaway buffer until the peer closes or kLingerTime expires; both show up as an
  // error, and the stream is then closed.
  stream_.async_read_some(net::buffer(discard_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) {
                              self->stream_.close();
                              return;
                            }
                            self->linger();
                          });
}

void HttpSession::close() {
  beast::error_code ignored;
  // Shutting down send before closing gives the peer an orderly end of stream. Errors are ignored
  // because the socket may already be dead.
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  stream_.close();
}

}  // namespace korvani::serve
