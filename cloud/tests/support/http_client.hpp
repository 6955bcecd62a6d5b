#pragma once

// A small blocking HTTP and WebSocket client for tests that talk to a korvani-cloud over loopback.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace korvani::cloud::testing {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  // Parsing with exceptions disabled returns a discarded value for a non-JSON body instead of
  // throwing.
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
  // The name must be given in lower case. A missing header returns an empty string, which cannot
  // be told apart from a header that is present but empty.
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

// One request on a fresh connection. Throws boost::system::system_error when the server does not
// answer within `limit`.
inline HttpAnswer http_call(unsigned short port, const std::string& method, const std::string& target,
                            const std::string& body = "",
                            const std::map<std::string, std::string>& headers = {},
                            std::chrono::seconds limit = std::chrono::seconds(30)) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  // One deadline covers connect, write and read together, and expiry makes the blocking calls
  // throw.
  stream.expires_after(limit);
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> request(http::string_to_verb(method), target, 11);
  request.set(http::field::host, "127.0.0.1");
  for (const auto& [name, value] : headers) request.set(name, value);
  // Set after the caller's headers, this replaces any Content-Type the caller passed whenever the
  // body is non-empty.
  if (!body.empty()) request.set(http::field::content_type, "application/json");
  request.body() = body;
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // The limit is raised to 64 MiB so that large answers are not cut off by the parser's default
  // body limit.
  parser.body_limit(64 * 1024 * 1024);
  http::read(stream, buffer, parser);
  const auto& response = parser.get();
  HttpAnswer answer;
  answer.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    std::string name(field.name_string());
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // When a header name appears twice, the later value overwrites the earlier one in the map.
    answer.headers[name] = std::string(field.value());
  }
  answer.body = response.body();
  beast::error_code ignored;
  // Shutdown errors are ignored, because the answer has already been read in full.
  stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  return answer;
}

// A realtime WebSocket client of one protocol version ("1.0.0" or "2.0.0").
class RealtimeClient {
 public:
  RealtimeClient(unsigned short port, const std::string& key, const std::string& vsn) : ws_(io_), vsn_(vsn) {
    namespace beast = boost::beast;
    // The 30-second deadline covers connect and the handshake. It is then lifted so that an idle
    // client does not time out between reads.
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(ws_).connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    ws_.handshake("127.0.0.1", "/realtime/v1/websocket?apikey=" + key + "&vsn=" + vsn);
    beast::get_lowest_layer(ws_).expires_never();
  }

  void send_text(const std::string& text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
  }

  // A message in this client's wire form.
  void send(const std::string& topic, const std::string& event, const nlohmann::json& payload,
            const std::string& ref) {
    if (vsn_ == "2.0.0") {
      // The array form is [join_ref, ref, topic, event, payload], with both refs set to the same
      // ref.
      send_text(nlohmann::json::array({ref, ref, topic, event, payload}).dump());
    } else {
      send_text(nlohmann::json{
          {"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}, {"join_ref", ref}}
                    .dump());
    }
  }

  // Reads messages until one answers `ref` (or one has `event`), as {topic, event, payload}.
  nlohmann::json read_until(const std::string& ref, const std::string& event = "phx_reply") {
    namespace beast = boost::beast;
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    for (;;) {
      beast::flat_buffer buffer;
      ws_.read(buffer);
      const auto value = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
      nlohmann::json message;
      if (value.is_array()) {
        // Index 0, the join ref, is dropped, so both wire forms give the same object shape.
        message = {{"ref", value[1]}, {"topic", value[2]}, {"event", value[3]}, {"payload", value[4]}};
      } else {
        message = value;
      }
      // Messages that do not match, such as broadcasts, are consumed and discarded. An empty ref
      // accepts the first message with the wanted event.
      if (message["event"] == event && (ref.empty() || message["ref"] == ref)) return message;
    }
  }

  // Sends a heartbeat and waits for its answer: the connection and the server are alive.
  bool heartbeat(const std::string& ref) {
    send("phoenix", "heartbeat", nlohmann::json::object(), ref);
    // Returns true only for an "ok" status. A reply that never arrives makes read_until throw
    // after 30 seconds rather than return false.
    return read_until(ref)["payload"]["status"] == "ok";
  }

 private:
  // io_ is declared before ws_ because members are built in declaration order, and ws_ is
  // constructed from io_.
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  std::string vsn_;
};

}  // namespace korvani::cloud::testing
