/*
 * Tests the loopback HTTP bridge end to end, plus the pieces it is built from. The fixture tests
 * build one dispatcher with the app info service and four test commands, start a BridgeServer on
 * it, and talk to it over real sockets through the blocking Client. post() adds the host, the JSON
 * content type and the bearer header, and answers are checked by status, headers and parsed JSON
 * body. The channel tests need two connections: one polls while the other invokes, with the poll
 * registered before the command runs. Stand-alone tests cover listen address parsing, origin
 * matching, ChannelQueues with a hand-driven clock, and bearer token comparison.
 */
#include "serve/bridge_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/build_settings.hpp"
#include "serve/channel_queues.hpp"
#include "serve/listen_address.hpp"
#include "serve/request_checks.hpp"
#include "services/core/app_info_service.hpp"

namespace korvani::serve {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

// The token that servers from start() expect unless the options name another, and the default that
// post() sends.
constexpr const char* kToken = "s3cret-bridge-token-for-tests";

// A keep-alive HTTP/1.1 connection to the server under test. The socket time-out
// only turns a hung server into a failure; no test measures speed.
class Client {
 public:
  // ioc_ is declared before stream_, so it is built first and stream_ can bind to it; reordering
  // the members would bind to an unconstructed context. The deadline is set before connect so a
  // server that never accepts fails the test instead of hanging it.
  explicit Client(std::uint16_t port) : stream_(ioc_) {
    stream_.expires_after(std::chrono::seconds(60));
    stream_.connect(net::ip::tcp::endpoint(net::ip::address_v4::loopback(), port));
  }

  // The request is taken by value so prepare_payload can set the length headers on a copy. The
  // deadline is renewed on each exchange because one set at construction would run out over a long
  // test.
  http::response<http::string_body> send(http::request<http::string_body> request) {
    request.prepare_payload();
    stream_.expires_after(std::chrono::seconds(60));
    http::write(stream_, request);
    return read();
  }

  // Reads through the member buffer_, so bytes past one response stay for the next read on the
  // kept-alive connection. It is called on its own after write_raw, where no request object
  // exists.
  http::response<http::string_body> read() {
    http::response<http::string_body> response;
    http::read(stream_, buffer_, response);
    return response;
  }

  // Writes raw bytes, for requests a well-behaved client would never send.
  void write_raw(const std::string& bytes) { net::write(stream_.socket(), net::buffer(bytes)); }

 private:
  net::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

// Builds an HTTP/1.1 POST (version 11). An empty token leaves out the Authorization header, so a
// test can send none or set its own afterwards.
http::request<http::string_body> post(const std::string& target, const std::string& body,
                                      const std::string& token = kToken) {
  http::request<http::string_body> request{http::verb::post, target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
  request.body() = body;
  return request;
}

// Throws if the body is not JSON, which fails the test with an exception rather than a comparison.
json body_of(const http::response<http::string_body>& response) { return json::parse(response.body()); }

// Returns an empty string when the header is absent, so tests assert absence by comparing with "".
std::string header(const http::response<http::string_body>& response, http::field field) {
  auto found = response.find(field);
  return found == response.end() ? std::string() : std::string(found->value());
}

// The four test commands are added to the main window list; without this the dispatcher would
// answer not_allowed before any test handler ran.
bridge::Permissions test_permissions() {
  auto permissions = bridge::Permissions::main_window();
  for (const char* cmd : {"plugin:test|stream", "plugin:test|wait", "plugin:test|slow", "plugin:test|refuse"})
    permissions.allow(cmd);
  return permissions;
}

class BridgeServerTest : public ::testing::Test {
 protected:
  // Permissions are fixed when the dispatcher is built; handlers are added afterwards. The app
  // info service provides plugin:app|version and plugin:app|name, which most tests use as a known
  // good command.
  BridgeServerTest() : dispatcher_(test_permissions()) {
    core::register_app_info_service(dispatcher_);
    // Sends `count` messages on the `onEvent` channel, then ends it.
    dispatcher_.add("plugin:test|stream", [](const json& args, bridge::CallContext& ctx) -> json {
      // Looks up the channel reference in args under onEvent, which the tests send as an object
      // with a __korvaniChannel id.
      auto channel = ctx.channel(args, "onEvent");
      for (int i = 0; i < args.at("count").get<int>(); ++i) channel->send({{"step", i}});
      channel->end();
      return "sent";
    });
    // Fails the way a batch statement does, with a code and details.
    dispatcher_.add("plugin:test|refuse", [](const json&, bridge::CallContext&) -> json {
      throw bridge::CommandError("the statement changed no row (statement 2 of the batch)", "no_row_changed",
                                 {{"statement", 2}});
    });
    // Blocks until the test releases it.
    dispatcher_.add("plugin:test|wait", [this](const json&, bridge::CallContext&) -> json {
      // Returns whatever the test sets on release_. A promise can be set only once, so each test
      // can release at most one blocked call.
      return release_.get_future().get();
    });
  }

  // An empty token is replaced by kToken, so the refusal of a tokenless server has to construct
  // BridgeServer directly.
  std::unique_ptr<BridgeServer> start(ServerOptions options = {}) {
    if (options.token.empty()) options.token = kToken;
    return std::make_unique<BridgeServer>(dispatcher_, std::move(options));
  }

  // Outlives every server a test starts, since those servers live in the test body and are
  // destroyed before the fixture.
  bridge::Dispatcher dispatcher_;
  std::promise<std::string> release_;
};

// Every malformed or wrong Authorization value must get 401 with the same JSON body, all on one
// connection.
TEST_F(BridgeServerTest, RefusesRequestsWithoutTheRightBearerToken) {
  auto server = start();
  Client client(server->port());
  struct Case {
    const char* name;
    std::string authorization;
  };
  const std::vector<Case> cases = {
      {"no header", ""},
      {"wrong token", "Bearer not-the-token"},
      {"prefix of the token", std::string("Bearer ") + std::string(kToken).substr(0, 10)},
      {"token with extra bytes", std::string("Bearer ") + kToken + "x"},
      {"other scheme", std::string("Basic ") + kToken},
      {"bare token", kToken},
  };
  for (const auto& c : cases) {
    // The empty token leaves the header out, so the "no header" case sends none and the others set
    // their exact value.
    auto request = post("/invoke", R"({"cmd":"plugin:app|version"})", "");
    if (!c.authorization.empty()) request.set(http::field::authorization, c.authorization);
    auto response = client.send(request);
    EXPECT_EQ(response.result(), http::status::unauthorized) << c.name;
    EXPECT_EQ(body_of(response), json::parse(R"({"ok":false,"error":"unauthorized"})")) << c.name;
  }
  // Paths and methods are not revealed before the token is checked.
  EXPECT_EQ(client.send(post("/elsewhere", "", "wrong")).result(), http::status::unauthorized);

  // A correct token afterwards shows the connection stayed usable after six 401 answers.
  auto accepted = client.send(post("/invoke", R"({"cmd":"plugin:app|version"})"));
  EXPECT_EQ(accepted.result(), http::status::ok);
}

TEST_F(BridgeServerTest, StartsOnlyOnLoopbackWithAToken) {
  for (const char* host : {"0.0.0.0", "192.168.1.20", "example.com", "::", "127.0.0.2", ""}) {
    ServerOptions options;
    options.host = host;
    try {
      // The returned server is discarded, so if it did start it is destroyed at once and only the
      // failure is recorded.
      start(options);
      ADD_FAILURE() << "started on " << host;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "--serve-bridge only listens on loopback addresses") << host;
    }
  }
  // parse_listen_address applies the same loopback rule to host:port text.
  for (const char* host_port : {"0.0.0.0:8080", "10.0.0.1:1", "[::]:80"}) {
    EXPECT_THROW(parse_listen_address(host_port), std::invalid_argument) << host_port;
  }

  ServerOptions no_token;
  no_token.token = "";
  // Built directly because start() would put kToken in place of the empty token.
  EXPECT_THROW(BridgeServer(dispatcher_, no_token), std::invalid_argument);
}

TEST(ListenAddress, AcceptsLoopbackForms) {
  struct Case {
    const char* text;
    const char* address;
    std::uint16_t port;
  };
  for (const Case& c : {Case{"127.0.0.1:4100", "127.0.0.1", 4100}, Case{"localhost:0", "127.0.0.1", 0},
                        Case{"[::1]:65535", "::1", 65535}, Case{"::1:80", "::1", 80}}) {
    const ListenAddress parsed = parse_listen_address(c.text);
    EXPECT_EQ(parsed.address.to_string(), c.address) << c.text;
    EXPECT_EQ(parsed.port, c.port) << c.text;
  }
  for (const char* bad :
       {"127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:80x", "[::1]80"}) {
    EXPECT_THROW(parse_listen_address(bad), std::invalid_argument) << bad;
  }
}

// Command refusals and failures are still HTTP 200: the outcome is carried in ok, error and code.
// A command on the permission list with no handler gets unknown_command, and CommandError details
// such as statement appear at the top level beside code.
TEST_F(BridgeServerTest, InvokeAnswersResultsAndRefusals) {
  auto server = start();
  Client client(server->port());
  struct Case {
    const char* body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"cmd":"plugin:app|version","args":{}})",
       std::string(R"({"ok":true,"result":")") + build::kVersion + "\"}"},
      {R"({"cmd":"plugin:app|name"})", R"({"ok":true,"result":"Korvani Trade"})"},
      {R"({"cmd":"plugin:shell|execute","args":{"program":"sh"}})",
       R"({"ok":false,"error":"command plugin:shell|execute is not allowed","code":"not_allowed"})"},
      // On the permission list but provided by no service.
      {R"({"cmd":"plugin:event|emit","args":{}})",
       R"({"ok":false,"error":"command plugin:event|emit is not available","code":"unknown_command"})"},
      {R"j({"cmd":"plugin:opener|open_url","args":{"url":"javascript:alert(1)"}})j",
       R"j({"ok":false,"error":"opening javascript:alert(1) is not allowed","code":"not_allowed"})j"},
      {R"({"cmd":"plugin:test|refuse"})",
       R"j({"ok":false,"error":"the statement changed no row (statement 2 of the batch)",)j"
       R"j("code":"no_row_changed","statement":2})j"},
  };
  // One connection for all: answers must stay on a kept-alive connection.
  for (const auto& c : cases) {
    auto response = client.send(post("/invoke", c.body));
    EXPECT_EQ(response.result(), http::status::ok) << c.body;
    EXPECT_EQ(header(response, http::field::content_type), "application/json");
    EXPECT_EQ(body_of(response), json::parse(c.expected)) << c.body;
  }
}

// Requests that never reach a command get 400 with only ok and error, no code. The 200-character
// name exceeds the name limit, and 10000 nested brackets exceed the depth limit before parsing
// completes.
TEST_F(BridgeServerTest, MalformedRequestsGetBadRequestWithTheReason) {
  auto server = start();
  Client client(server->port());
  struct Case {
    std::string body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"not json", "request is not valid JSON"},
      {"", "request is not valid JSON"},
      {"[1,2]", "request must be a JSON object"},
      {R"({"args":{}})", "request has no command name"},
      {R"({"cmd":42})", "request has no command name"},
      {R"({"cmd":"plugin:app|version","args":[1]})", "command arguments must be a JSON object"},
      {R"({"cmd":"plugin:app|version","args":"x"})", "command arguments must be a JSON object"},
      {R"({"cmd":")" + std::string(200, 'a') + R"("})", "command name is empty or too long"},
      {std::string(10000, '[') + std::string(10000, ']'), "request is nested too deeply"},
  };
  for (const auto& c : cases) {
    auto response = client.send(post("/invoke", c.body));
    // Only the first 40 characters of the body go into failure messages, since some bodies are
    // thousands of bytes long.
    EXPECT_EQ(response.result(), http::status::bad_request) << c.body.substr(0, 40);
    EXPECT_EQ(body_of(response), (json{{"ok", false}, {"error", c.error}})) << c.body.substr(0, 40);
  }
  // The connection survives refused requests.
  EXPECT_EQ(client.send(post("/invoke", R"({"cmd":"plugin:app|version"})")).result(), http::status::ok);
}

// The announced length is the default body_limit plus one.
TEST_F(BridgeServerTest, RefusesBodiesOverTheLimitBeforeReadingThem) {
  auto server = start();
  Client client(server->port());
  // Announce a body just over the limit but send only its first bytes: the server must
  // answer from the header alone instead of buffering megabytes.
  const std::size_t announced = ServerOptions{}.body_limit + 1;
  // About 4 KB of the body is sent and the rest never is; if the server waited for the full body,
  // read() would block until the 60 second deadline.
  client.write_raw("POST /invoke HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                   std::string(kToken) +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(announced) +
                   "\r\n\r\n{\"cmd\":\"plugin:app|version\",\"args\":{\"pad\":\"" + std::string(4096, 'x'));
  auto response = client.read();
  EXPECT_EQ(response.result(), http::status::payload_too_large);
  EXPECT_EQ(body_of(response), json::parse(R"({"ok":false,"error":"request body is too large"})"));
  // The unread remainder of the body is still owed on the socket, so the server cannot keep the
  // connection.
  EXPECT_FALSE(response.keep_alive());

  // A body that really arrives in chunks and outgrows the limit is refused as well.
  ServerOptions small;
  // Chunk sizes are hex: 400 is exactly 1024 bytes, which fits the limit, and the next 1-byte
  // chunk makes 1025, which does not.
  small.body_limit = 1024;
  auto small_server = start(small);
  Client chunked(small_server->port());
  chunked.write_raw("POST /invoke HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                    std::string(kToken) + "\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" +
                    std::string(1024, ' ') + "\r\n1\r\n \r\n0\r\n\r\n");
  EXPECT_EQ(chunked.read().result(), http::status::payload_too_large);
}

TEST_F(BridgeServerTest, UnknownPathsAndWrongMethodsGetJsonErrors) {
  auto server = start();
  Client client(server->port());

  // With a valid token, an unknown path gets a JSON 404 instead of a 401.
  auto missing = client.send(post("/nope", "{}"));
  EXPECT_EQ(missing.result(), http::status::not_found);
  EXPECT_EQ(body_of(missing), json::parse(R"({"ok":false,"error":"not found"})"));

  for (const char* target : {"/invoke", "/channel"}) {
    // A GET carries the token so that the method check, not the token check, answers; Allow names
    // POST and OPTIONS.
    http::request<http::string_body> get{http::verb::get, target, 11};
    get.set(http::field::authorization, std::string("Bearer ") + kToken);
    auto response = client.send(get);
    EXPECT_EQ(response.result(), http::status::method_not_allowed) << target;
    EXPECT_EQ(header(response, http::field::allow), "POST, OPTIONS") << target;
    EXPECT_EQ(body_of(response), json::parse(R"({"ok":false,"error":"method not allowed"})")) << target;
  }

  // A request that is not HTTP at all is answered and the connection closed.
  Client garbage(server->port());
  // Bytes that do not parse as HTTP get 400, and the connection is closed.
  garbage.write_raw("HELLO THERE\r\n\r\n");
  auto response = garbage.read();
  EXPECT_EQ(response.result(), http::status::bad_request);
  EXPECT_FALSE(response.keep_alive());
}

// Drains a channel through POST /channel until its end marker.
std::vector<json> poll_until_end(Client& client, std::uint64_t channel_id) {
  std::vector<json> received;
  while (received.empty() || !received.back().contains("end")) {
    auto response = client.send(post("/channel", json{{"id", channel_id}}.dump()));
    EXPECT_EQ(response.result(), http::status::ok);
    const json body = body_of(response);
    for (const auto& message : body.at("messages")) received.push_back(message);
  }
  return received;
}

// The count of 50 in the JSON and kCount must agree, or the size check fails.
TEST_F(BridgeServerTest, ChannelMessagesArriveInOrderWithTheEndMarker) {
  auto server = start();
  Client poller(server->port());
  Client caller(server->port());
  constexpr int kCount = 50;

  // The poll waits on the server before the command runs, so the messages reach it
  // through the wake-up of a waiting poll.
  auto polled = std::async(std::launch::async, [&] { return poll_until_end(poller, 7); });
  while (!server->channels().has_waiter(7)) std::this_thread::yield();
  // The spin on has_waiter above ensures the poll is already waiting on channel 7 before this
  // command sends anything.
  auto response = caller.send(post(
      "/invoke", R"({"cmd":"plugin:test|stream","args":{"onEvent":{"__korvaniChannel":7},"count":50}})"));
  EXPECT_EQ(body_of(response), json::parse(R"({"ok":true,"result":"sent"})"));

  const std::vector<json> received = polled.get();
  // Fifty messages plus one end marker, which carries index 50.
  ASSERT_EQ(received.size(), kCount + 1u);
  for (int i = 0; i < kCount; ++i) {
    // Each message is wrapped with its own index, counting from 0, around what the handler sent.
    EXPECT_EQ(received[i], (json{{"index", i}, {"message", {{"step", i}}}})) << i;
  }
  EXPECT_EQ(received.back(), (json{{"index", kCount}, {"end", true}}));

  // A channel whose messages are already waiting is answered at once; channels stay apart.
  caller.send(
      post("/invoke", R"({"cmd":"plugin:test|stream","args":{"onEvent":{"__korvaniChannel":8},"count":1}})"));
  // Here the command has finished before the first poll, so one poll returns both queued items for
  // channel 8, and channel 7's traffic does not mix in.
  const std::vector<json> queued = poll_until_end(poller, 8);
  EXPECT_EQ(queued,
            (std::vector<json>{{{"index", 0}, {"message", {{"step", 0}}}}, {{"index", 1}, {"end", true}}}));
  // Both channels have ended and been drained, so the queues keep neither.
  EXPECT_EQ(server->channels().channel_count(), 0u);
}

// A 1 ms poll timeout makes the empty answer come back quickly; an id that was never used gets an
// empty list, not an error.
TEST_F(BridgeServerTest, ChannelPollAnswersEmptyAfterItsWaitAndRefusesBadIds) {
  ServerOptions options;
  options.poll_timeout = std::chrono::milliseconds(1);
  auto server = start(options);
  Client client(server->port());

  auto empty = client.send(post("/channel", R"({"id":99})"));
  EXPECT_EQ(empty.result(), http::status::ok);
  EXPECT_EQ(body_of(empty), json::parse(R"({"messages":[]})"));

  // A missing id, a negative id, a string, a fraction and a non-JSON body all get the same 400
  // message.
  for (const char* body : {"{}", R"({"id":-1})", R"({"id":"7"})", R"({"id":1.5})", "nope"}) {
    auto response = client.send(post("/channel", body));
    EXPECT_EQ(response.result(), http::status::bad_request) << body;
    EXPECT_EQ(body_of(response).at("error"), "channel id must be a non-negative integer") << body;
  }
}

// The wait handler blocks on the slow connection; the quick connection must still be answered, so
// handlers cannot run on the I/O thread.
TEST_F(BridgeServerTest, ASlowCommandDoesNotHoldUpOtherConnections) {
  auto server = start();
  Client slow(server->port());
  Client quick(server->port());
  auto waiting = std::async(std::launch::async,
                            [&] { return slow.send(post("/invoke", R"({"cmd":"plugin:test|wait"})")); });

  // If the I/O thread waited for the first command, this would never be answered.
  EXPECT_EQ(body_of(quick.send(post("/invoke", R"({"cmd":"plugin:app|version"})"))).at("result"),
            build::kVersion);

  // Unblocks the handler; waiting.get() then returns its answer on the slow connection.
  release_.set_value("released");
  EXPECT_EQ(body_of(waiting.get()), json::parse(R"({"ok":true,"result":"released"})"));
}

// The handler signals started and then blocks, so stop() is called while a command is certainly
// running.
TEST_F(BridgeServerTest, StopWaitsForARunningCommand) {
  std::promise<void> started;
  dispatcher_.add("plugin:test|slow", [&](const json&, bridge::CallContext&) -> json {
    started.set_value();
    return release_.get_future().get();
  });
  auto server = start();
  Client client(server->port());
  auto request = post("/invoke", R"({"cmd":"plugin:test|slow"})");
  request.prepare_payload();
  std::thread caller([&] {
    try {
      client.send(request);
    } catch (const std::exception&) {
      // The connection may close before the answer is written; only a clean stop matters here.
    }
  });
  started.get_future().wait();
  // stop() runs on its own thread because it must block until the handler returns, and the handler
  // is released only on the next line.
  auto stopped = std::async(std::launch::async, [&] { server->stop(); });
  release_.set_value("done");
  stopped.get();
  caller.join();
  // The server is destroyed only after stop() has returned.
  server.reset();
}

// The preflight carries no Authorization header, yet a loopback origin gets 204, so OPTIONS is
// answered without a token.
TEST_F(BridgeServerTest, CorsIsGrantedOnlyToLoopbackOrigins) {
  auto server = start();
  Client client(server->port());
  auto preflight = [&](const std::string& origin) {
    http::request<http::string_body> request{http::verb::options, "/invoke", 11};
    request.set(http::field::origin, origin);
    request.set(http::field::access_control_request_method, "POST");
    request.set(http::field::access_control_request_headers, "authorization, content-type");
    return client.send(request);
  };

  auto allowed = preflight("http://localhost:5173");
  EXPECT_EQ(allowed.result(), http::status::no_content);
  EXPECT_EQ(header(allowed, http::field::access_control_allow_origin), "http://localhost:5173");
  EXPECT_EQ(header(allowed, http::field::access_control_allow_headers), "Authorization, Content-Type");
  EXPECT_EQ(header(allowed, http::field::access_control_allow_methods), "POST, OPTIONS");

  // A non-loopback origin gets 403 and no Access-Control-Allow-Origin header.
  auto refused = preflight("https://shop.example");
  EXPECT_EQ(refused.result(), http::status::forbidden);
  EXPECT_EQ(header(refused, http::field::access_control_allow_origin), "");

  // Actual requests carry the grant for loopback pages only, errors included.
  for (auto [origin, granted] :
       {std::pair{"http://127.0.0.1:4173", true}, std::pair{"http://evil.example", false}}) {
    // The wrong token makes the answer 401, yet a loopback origin still gets the grant, so the
    // page can read the error.
    for (const std::string& token : {std::string(kToken), std::string("wrong")}) {
      auto request = post("/invoke", R"({"cmd":"plugin:app|version"})", token);
      request.set(http::field::origin, origin);
      auto response = client.send(request);
      EXPECT_EQ(header(response, http::field::access_control_allow_origin), granted ? origin : "") << origin;
    }
  }
}

TEST(LoopbackOrigin, MatchesOnlyLocalDevelopmentPages) {
  struct Case {
    const char* origin;
    bool loopback;
  };
  for (const Case& c :
       {Case{"http://localhost:5173", true}, Case{"http://127.0.0.1:4173", true},
        Case{"http://[::1]:3000", true}, Case{"http://localhost", true},
        Case{"http://localhost.evil.example", false}, Case{"http://localhost:5173.evil.example", false},
        Case{"http://127.0.0.1.nip.io:80", false}, Case{"http://localhost:", false},
        Case{"http://localhost:123456", false}, Case{"https://evil.example", false}, Case{"null", false},
        Case{"", false}, Case{"http://LOCALHOST:5173", false}}) {
    EXPECT_EQ(is_loopback_origin(c.origin), c.loopback) << c.origin;
  }
}

// Channel queues with a hand-driven clock.
class ChannelQueuesTest : public ::testing::Test {
 protected:
  // Builds queue items shaped like the server's, with an index and either a message or the end
  // flag.
  json message(int index) { return {{"index", index}, {"message", index}}; }
  json end(int index) { return {{"index", index}, {"end", true}}; }

  // Starts at the clock's zero point; the queues see time move only when a test advances now_.
  std::chrono::steady_clock::time_point now_{};
  ChannelQueues::Clock clock_ = [this] { return now_; };
};

TEST_F(ChannelQueuesTest, AnEndedChannelIsForgottenOnceDrained) {
  // Empty braces give default options.
  ChannelQueues queues({}, clock_);
  queues.deliver(1, message(0));
  queues.deliver(1, end(1));
  // Both items come back in delivery order; after an end is drained the channel is dropped, and a
  // later take on it returns an empty array.
  EXPECT_EQ(queues.take(1), (json{message(0), end(1)}));
  EXPECT_EQ(queues.channel_count(), 0u);
  EXPECT_EQ(queues.take(1), json::array());
}

TEST_F(ChannelQueuesTest, AFullQueueDropsItsOldestMessages) {
  // With room for 3, five deliveries keep 2, 3 and 4; messages 0 and 1 are dropped first.
  ChannelQueues queues({.max_messages = 3}, clock_);
  for (int i = 0; i < 5; ++i) queues.deliver(1, message(i));
  EXPECT_EQ(queues.take(1), (json{message(2), message(3), message(4)}));
}

TEST_F(ChannelQueuesTest, ChannelsNobodyReadsExpire) {
  // Trace: at minute 0 both channels get a message; at minute 4 channel 2 is polled; at minute 6
  // channel 1 has been unread for 6 minutes, over the 5 allowed, so its message is gone. Channel
  // 2's last poll was 2 minutes ago, so it keeps message 1.
  ChannelQueues queues({.idle_expiry = std::chrono::minutes(5)}, clock_);
  queues.deliver(1, message(0));  // never polled
  queues.deliver(2, message(0));
  now_ += std::chrono::minutes(4);
  EXPECT_EQ(queues.take(2).size(), 1u);  // polling keeps channel 2 alive
  now_ += std::chrono::minutes(2);
  queues.deliver(2, message(1));
  EXPECT_EQ(queues.take(1), json::array());
  EXPECT_EQ(queues.take(2), json{message(1)});
}

TEST_F(ChannelQueuesTest, WaitersAreWokenOnceAndNotWhenMessagesAreWaiting) {
  ChannelQueues queues({}, clock_);
  int woken = 0;
  // No messages are waiting on channel 1, so wait registers and returns a non-zero id.
  const auto waiter = queues.wait(1, [&] { ++woken; });
  EXPECT_NE(waiter, 0u);
  queues.deliver(2, message(0));
  EXPECT_EQ(woken, 0);
  // The first delivery to channel 1 wakes the waiter and the second does not, so woken ends at 1.
  queues.deliver(1, message(0));
  queues.deliver(1, message(1));
  EXPECT_EQ(woken, 1);
  // Messages 0 and 1 are still queued, so wait returns 0 and registers nothing.
  EXPECT_EQ(queues.wait(1, [&] { ++woken; }), 0u);

  // Drains the queue so the next wait registers; cancelling it by id means delivering message 2
  // calls no callback.
  queues.take(1);
  const auto cancelled = queues.wait(1, [&] { ++woken; });
  queues.cancel_wait(1, cancelled);
  queues.deliver(1, message(2));
  EXPECT_EQ(woken, 1);
}

// Prefixes, extensions, a changed last character, a lower-case scheme, a double space, a bare
// token and an empty header are all refused; an empty expected token matches nothing.
TEST(BearerToken, ComparesTheWholeToken) {
  EXPECT_TRUE(bearer_token_matches("Bearer abc", "abc"));
  for (const char* header :
       {"Bearer ab", "Bearer abcd", "Bearer abd", "bearer abc", "Bearer  abc", "abc", ""}) {
    EXPECT_FALSE(bearer_token_matches(header, "abc")) << header;
  }
  EXPECT_FALSE(bearer_token_matches("Bearer ", ""));
}

}  // namespace
}  // namespace korvani::serve
