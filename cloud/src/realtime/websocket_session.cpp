/*
 * Serves one realtime client over a WebSocket using Phoenix channel messages. After the handshake,
 * a read loop parses each text frame and dispatches heartbeats, joins, leaves and token refreshes.
 * A join is checked for token, session and bindings against the TableCatalog before the channel is
 * recorded both in channels_ and in the shared Registry. The change feed's calls are posted to the
 * connection's executor and dropped if the channel's join_ref no longer matches. Every outgoing
 * message goes through send(), which queues serialized text and keeps one write in flight.
 * finish() marks the session done, leaves the Registry and shuts the socket.
 */
#include "realtime/websocket_session.hpp"

#include <boost/asio/post.hpp>

#include "common/log.hpp"
#include "realtime/binding.hpp"
#include "realtime/realtime_service.hpp"

namespace korvani::cloud::realtime {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {

// Passed to read_message_max. A larger frame makes the read fail, and on_read then ends the
// session.
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// A client that stops reading is dropped rather than buffered without end.
constexpr std::size_t kMaxQueuedMessages = 1000;

// ref is set to the same value as join_ref. Passing nullopt leaves both unset, as for messages the
// server pushes on its own.
Message event_message(const std::string& topic, const std::optional<std::string>& join_ref, std::string event,
                      nlohmann::json payload) {
  Message message;
  message.join_ref = join_ref;
  message.ref = join_ref;
  message.topic = topic;
  message.event = std::move(event);
  message.payload = std::move(payload);
  return message;
}

// "realtime:room1" gives "room1". A topic without the prefix is returned unchanged.
std::string subtopic(const std::string& topic) {
  constexpr std::string_view prefix = "realtime:";
  return topic.starts_with(prefix) ? topic.substr(prefix.size()) : topic;
}

nlohmann::json system_payload(const std::string& topic, std::string_view extension, std::string_view status,
                              const std::string& text) {
  return {{"extension", std::string(extension)},
          {"status", std::string(status)},
          {"message", text},
          {"channel", subtopic(topic)}};
}

nlohmann::json error_response(const std::string& reason) { return {{"reason", reason}}; }

// A missing or non-string access_token gives an empty string, which is passed on to
// identify_caller as it is.
std::string token_of(const nlohmann::json& payload) {
  const auto found = payload.find("access_token");
  return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Checks each binding against the published tables; returns why the join is refused, if it is.
std::string check_bindings(const std::vector<Binding>& bindings, const TableCatalog& catalog) {
  // Only a join that has bindings is refused before the catalog loads. A join with no bindings
  // goes through.
  if (!bindings.empty() && !catalog.loaded()) return "Realtime is not ready yet; please try again";
  for (const auto& binding : bindings) {
    if (!binding.table) {
      // A schema-wide binding, one with no table, is accepted when the schema has at least one
      // published table.
      if (catalog.in_schema(binding.schema).empty()) return "Unknown schema \"" + binding.schema + "\"";
      continue;
    }
    const auto table = catalog.find(binding.schema, *binding.table);
    if (!table) return "Unknown table \"" + binding.schema + "." + *binding.table + "\"";
    // A filter may only name a column the table actually has.
    if (binding.filter && !table->has_column(binding.filter->column)) {
      return "Invalid filter \"" + *binding.filter_text + "\": table " + *binding.table +
             " has no column \"" + binding.filter->column + "\"";
    }
  }
  return {};
}

// Echoes each binding with its server id, so the client can pair later change messages with its
// own binding.
nlohmann::json binding_reply(const Subscription& subscription) {
  const Binding& binding = subscription.binding;
  nlohmann::json entry = {{"id", subscription.id}, {"event", binding.event}, {"schema", binding.schema}};
  if (binding.table) entry["table"] = *binding.table;
  if (binding.filter_text) entry["filter"] = *binding.filter_text;
  return entry;
}

}  // namespace

WebSocketSession::WebSocketSession(beast::tcp_stream stream, RealtimeService& service, Serializer serializer,
                                   std::shared_ptr<void> connection_slot)
    : ws_(std::move(stream)),
      service_(service),
      serializer_(serializer),
      connection_slot_(std::move(connection_slot)) {}

// Drops any registry entries still held under this address, including those of a session that ends
// without finish().
WebSocketSession::~WebSocketSession() { service_.registry().remove_all(this); }

void WebSocketSession::run(HttpRequest request) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(beast::http::field::server, "korvani-cloud"); }));
  ws_.read_message_max(kMaxMessageBytes);
  // The request is moved into a shared_ptr captured by the handler, because async_accept reads it
  // after run() returns.
  auto shared_request = std::make_shared<HttpRequest>(std::move(request));
  ws_.async_accept(*shared_request, [self = shared_from_this(), shared_request](beast::error_code ec) {
    self->on_accept(ec);
  });
}

void WebSocketSession::on_accept(beast::error_code ec) {
  if (ec) {
    common::log::debug("realtime: WebSocket handshake failed: " + ec.message());
    return finish();
  }
  read_next();
}

void WebSocketSession::read_next() {
  ws_.async_read(buffer_, beast::bind_front_handler(&WebSocketSession::on_read, shared_from_this()));
}

void WebSocketSession::on_read(beast::error_code ec, std::size_t) {
  if (ec) {
    // A normal close and a cancelled read are expected ends and are not logged.
    if (ec != websocket::error::closed && ec != net::error::operation_aborted) {
      common::log::debug("realtime: connection ended: " + ec.message());
    }
    return finish();
  }
  if (ws_.got_text()) {
    const std::string text = beast::buffers_to_string(buffer_.data());
    handle_text(text);
  } else {
    common::log::debug("realtime: ignoring a binary frame (broadcast is not served)");
  }
  // The buffer is emptied so that the next read starts fresh.
  buffer_.consume(buffer_.size());
  // handle_text may have finished the session, for example when send() drops a client that does
  // not read.
  if (!finished_) read_next();
}

void WebSocketSession::handle_text(std::string_view text) {
  ParsedMessage parsed = parse_message(text, serializer_);
  if (!parsed.message) {
    common::log::debug("realtime: ignoring a malformed message: " + parsed.error);
    return;
  }
  const Message& message = *parsed.message;
  // The "phoenix" topic only answers heartbeats. Any other event on it gets an error reply.
  if (message.topic == "phoenix") {
    if (message.event == "heartbeat") return send(reply(message, "ok"));
    return send(reply(message, "error", error_response("unknown event " + message.event)));
  }
  if (message.event == "phx_join") return handle_join(message);
  // Every event other than phx_join needs a channel the client has already joined.
  const auto channel = channels_.find(message.topic);
  if (channel == channels_.end()) return send(reply(message, "error", error_response("unmatched topic")));
  if (message.event == "phx_leave") return handle_leave(message);
  if (message.event == "access_token") return handle_access_token(message);
  send(reply(message, "error", error_response(message.event + " is not supported by this server")));
}

void WebSocketSession::handle_join(const Message& message) {
  const std::string& topic = message.topic;
  if (!topic.starts_with("realtime:")) {
    return send(reply(message, "error", error_response("Topic must start with \"realtime:\"")));
  }
  // The old channel is closed with its own join_ref and removed before the new identity is
  // checked. A rejoin that fails therefore leaves no channel on that topic.
  if (const auto earlier = channels_.find(topic); earlier != channels_.end()) {
    // A second join of a topic replaces the first, as in Phoenix.
    send(event_message(topic, earlier->second.join_ref, "phx_close", nlohmann::json::object()));
    service_.registry().remove(this, topic);
    channels_.erase(earlier);
  }
  CallerCheck identity = identify_caller(token_of(message.payload), service_.jwt(),
                                         service_.publishable_key(), service_.clock().unix_seconds());
  if (!identity.caller) return send(reply(message, "error", error_response(identity.error)));
  if (const std::string ended = service_.check_session(*identity.caller); !ended.empty()) {
    return send(reply(message, "error", error_response(ended)));
  }
  const auto config = message.payload.find("config");
  // A join with config.private set to true is refused.
  if (config != message.payload.end() && config->is_object() && config->value("private", false)) {
    return send(reply(message, "error", error_response("Private channels are not supported by this server")));
  }
  ParsedBindings parsed = parse_bindings(message.payload);
  // The bindings are checked against the catalog only when they parsed.
  if (parsed.error.empty()) parsed.error = check_bindings(parsed.bindings, service_.catalog());
  if (!parsed.error.empty()) {
    common::log::debug("realtime: refused a join of " + topic + ": " + parsed.error);
    return send(reply(message, "error", error_response(parsed.error)));
  }

  ChannelEntry entry;
  entry.subscriber = weak_from_this();
  entry.topic = topic;
  // Falls back to ref, then to an empty string. deliver, token_expired and session_ended compare
  // against this value.
  entry.join_ref = message.join_ref.value_or(message.ref.value_or(""));
  entry.caller = std::move(*identity.caller);
  nlohmann::json replies = nlohmann::json::array();
  for (auto& binding : parsed.bindings) {
    // One server id per binding. The binding is moved into the subscription, and binding_reply
    // reads only the subscription.
    Subscription subscription{service_.next_subscription_id(), std::move(binding)};
    replies.push_back(binding_reply(subscription));
    entry.subscriptions.push_back(std::move(subscription));
  }
  // Read before entry is moved into the Registry.
  const bool has_changes = !entry.subscriptions.empty();
  // Deliveries for this channel are posted to this executor and run only after this handler
  // returns. The ok reply is therefore queued ahead of any change.
  channels_[topic] = Channel{entry.join_ref};
  service_.registry().put(this, std::move(entry));
  send(reply(message, "ok", {{"postgres_changes", std::move(replies)}}));
  if (has_changes) {
    send(event_message(topic, std::nullopt, "system",
                       system_payload(topic, "postgres_changes", "ok", "Subscribed to PostgreSQL")));
  }
}

void WebSocketSession::handle_leave(const Message& message) {
  // The join_ref is copied, because erasing the topic destroys the Channel. The lookup cannot
  // fail, since handle_text already found the topic.
  const std::string join_ref = channels_.at(message.topic).join_ref;
  service_.registry().remove(this, message.topic);
  channels_.erase(message.topic);
  send(reply(message, "ok"));
  send(event_message(message.topic, join_ref, "phx_close", nlohmann::json::object()));
}

void WebSocketSession::handle_access_token(const Message& message) {
  CallerCheck identity = identify_caller(token_of(message.payload), service_.jwt(),
                                         service_.publishable_key(), service_.clock().unix_seconds());
  // The session is checked only when the token was accepted. Either failure ends the channel
  // instead of keeping the old caller.
  if (identity.caller) identity.error = service_.check_session(*identity.caller);
  if (!identity.error.empty()) {
    return close_channel(message.topic, channels_.at(message.topic).join_ref, identity.error);
  }
  // Replaces the Caller stored in this channel's registry entry. Its subscriptions stay as they
  // were.
  service_.registry().update_caller(this, message.topic, *identity.caller);
  send(reply(message, "ok"));
}

// Ends a channel from the server side: the client hears why, then that the channel closed.
void WebSocketSession::close_channel(const std::string& topic, const std::string& join_ref,
                                     const std::string& reason) {
  service_.registry().remove(this, topic);
  channels_.erase(topic);
  // The reason goes out first, as a system message without a join_ref. phx_close follows with the
  // channel's join_ref.
  send(event_message(topic, std::nullopt, "system", system_payload(topic, "system", "error", reason)));
  send(event_message(topic, join_ref, "phx_close", nlohmann::json::object()));
}

void WebSocketSession::deliver(const std::string& topic, const std::string& join_ref,
                               std::vector<std::int64_t> ids, std::shared_ptr<const nlohmann::json> data) {
  // Runs on the change feed's thread. topic and join_ref are copied into the task, ids is moved
  // and data is shared, because the caller's arguments do not outlive this call.
  net::post(ws_.get_executor(), [self = shared_from_this(), topic, join_ref, ids = std::move(ids), data] {
    const auto channel = self->channels_.find(topic);
    // A missing topic or a different join_ref means the channel was left, or left and joined
    // again, after the match was taken. The stale change is dropped.
    if (channel == self->channels_.end() || channel->second.join_ref != join_ref) return;
    self->send(event_message(topic, std::nullopt, "postgres_changes", {{"ids", ids}, {"data", *data}}));
  });
}

void WebSocketSession::token_expired(const std::string& topic, const std::string& join_ref) {
  net::post(ws_.get_executor(), [self = shared_from_this(), topic, join_ref] {
    const auto channel = self->channels_.find(topic);
    if (channel == self->channels_.end() || channel->second.join_ref != join_ref) return;
    self->close_channel(topic, join_ref, "Token has expired");
  });
}

// Overrides the default, which would report an expired token, so the client is told to sign in
// again.
void WebSocketSession::session_ended(const std::string& topic, const std::string& join_ref) {
  net::post(ws_.get_executor(), [self = shared_from_this(), topic, join_ref] {
    const auto channel = self->channels_.find(topic);
    if (channel == self->channels_.end() || channel->second.join_ref != join_ref) return;
    self->close_channel(topic, join_ref, "Session has ended; sign in again");
  });
}

void WebSocketSession::send(const Message& message) {
  if (finished_) return;
  // Past 1000 queued messages the whole session ends, not just this message.
  if (outbox_.size() >= kMaxQueuedMessages) {
    common::log::warn("realtime: dropping a client that does not read its messages");
    return finish();
  }
  outbox_.push_back(serialize(message, serializer_));
  // Only one async_write is in flight at a time. on_write starts the next one.
  if (!writing_) write_next();
}

void WebSocketSession::write_next() {
  if (outbox_.empty() || finished_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  ws_.text(true);
  ws_.async_write(net::buffer(outbox_.front()),
                  beast::bind_front_handler(&WebSocketSession::on_write, shared_from_this()));
}

void WebSocketSession::on_write(beast::error_code ec, std::size_t) {
  // The front message is popped even on error, because its write has finished either way.
  outbox_.pop_front();
  if (ec) {
    common::log::debug("realtime: writing to a client failed: " + ec.message());
    return finish();
  }
  write_next();
}

// Runs only once. Clearing channels_ makes deliveries that are already posted find no channel.
// Shutdown errors are ignored, and the pending read then fails and calls finish() again, which
// returns at once.
void WebSocketSession::finish() {
  if (finished_) return;
  finished_ = true;
  channels_.clear();
  service_.registry().remove_all(this);
  beast::error_code ec;
  beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
}

}  // namespace korvani::cloud::realtime
