// What one hostile client can send korvani-cloud without a database behind it: deeply nested JSON
// on every route and on the realtime socket, bodies over the limit, development-only routes.
// After each, the service must still answer.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/write.hpp>
#include <thread>

#include "config/config.hpp"
#include "server/cloud_service.hpp"
#include "support/http_client.hpp"

namespace korvani::cloud::server {
namespace {

using testing::http_call;
using testing::RealtimeClient;

constexpr const char* kKey = "sb_publishable_hostiletest";
// 100000 brackets make a 200000-byte body and 100000 object levels about 600000 bytes, both under
// the 4 MiB limit set below, so depth is what gets refused, not size.
constexpr std::size_t kDepth = 100000;

// nested(3) gives [[[]]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// nested_objects(2) gives {"a":{"a":1}}.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

class HostileInputTest : public ::testing::Test {
 protected:
  // Each test gets its own service on a fresh port.
  void SetUp() override {
    config::Config config;
    config.listen_port = 0;
    // Nothing here reaches the database; the pools connect lazily.
    config.database_url = "postgresql://127.0.0.1:1/none";
    config.jwt_secret = std::string(40, 'j');
    config.publishable_key = kKey;
    config.site_url = "http://localhost:5173";
    // 4 MiB limit, which the oversized-body test exceeds eight times over.
    config.max_body_bytes = 4 * 1024 * 1024;
    config.db_pool_size = 2;
    service_ = std::make_unique<CloudService>(config);
    port_ = service_->start(2).port();
  }

  void TearDown() override { service_.reset(); }

  // Called after each hostile input, so a crash or hang fails at the input that caused it.
  void expect_alive(const std::string& after) {
    EXPECT_EQ(http_call(port_, "GET", "/health").status, 200) << "after " << after;
  }

  std::unique_ptr<CloudService> service_;
  unsigned short port_ = 0;
};

TEST_F(HostileInputTest, RefusesDeeplyNestedBodiesOnEveryRoute) {
  struct Case {
    const char* method;
    const char* target;
    std::string body;
  };
  const std::string deep_data =
      "{\"email\":\"a@b.test\",\"password\":\"Long-enough-1\",\"data\":" + nested_objects(kDepth) + "}";
  // Depth goes at the top level or inside a field, as arrays or objects, on auth, rest, rpc and
  // /api routes.
  const std::vector<Case> cases = {
      {"POST", "/auth/v1/signup", deep_data},
      {"PUT", "/auth/v1/user", "{\"data\":" + nested(kDepth) + "}"},
      {"POST", "/auth/v1/token?grant_type=password", nested(kDepth)},
      {"POST", "/auth/v1/recover", nested_objects(kDepth)},
      {"POST", "/rest/v1/products", nested(kDepth)},
      {"PATCH", "/rest/v1/products?id=eq.1", "{\"name\":" + nested(kDepth) + "}"},
      {"POST", "/rest/v1/rpc/record_sale", "{\"p_sale\":" + nested_objects(kDepth) + "}"},
      {"POST", "/api/auth/register-pending", "{\"email\":" + nested(kDepth) + "}"},
      {"POST", "/api/setup", nested_objects(kDepth)},
      {"POST", "/api/admin/create-user", nested(kDepth)},
  };
  for (const Case& c : cases) {
    const auto answer = http_call(port_, c.method, c.target, c.body,
                                  {{"apikey", kKey}, {"authorization", std::string("Bearer ") + kKey}});
    // Only the first 200 characters of the body are printed, to keep failure output short.
    EXPECT_EQ(answer.status, 400) << c.method << " " << c.target << ": " << answer.body.substr(0, 200);
    EXPECT_NE(answer.body.find("nested too deeply"), std::string::npos) << c.target;
    expect_alive(std::string(c.method) + " " + c.target);
  }
}

TEST_F(HostileInputTest, IgnoresDeeplyNestedRealtimeMessagesAndKeepsTheConnection) {
  for (const std::string& vsn : std::vector<std::string>{"1.0.0", "2.0.0"}) {
    RealtimeClient client(port_, kKey, vsn);
    const std::string deep_payload = nested_objects(kDepth);
    if (vsn == "2.0.0") {
      // Version 2 frames are arrays; the first nests the payload, the second nests the topic
      // position.
      client.send_text("[\"1\",\"1\",\"realtime:x\",\"phx_join\"," + deep_payload + "]");
      client.send_text("[\"2\",\"2\"," + nested(kDepth) + ",\"phx_join\",{}]");
    } else {
      client.send_text(
          "{\"topic\":\"realtime:x\",\"event\":\"phx_join\",\"ref\":\"1\",\"payload\":" + deep_payload + "}");
      client.send_text("{\"topic\":" + nested(kDepth) +
                       ",\"event\":\"phx_join\",\"ref\":\"2\",\"payload\":{}}");
    }
    // A heartbeat answered on the same connection shows the nested messages were dropped without
    // closing it.
    EXPECT_TRUE(client.heartbeat("hb")) << vsn;
    expect_alive("realtime " + vsn);
  }
}

// A body over the limit is refused from its headers; the client, still sending, must be able to
// read the refusal rather than have the connection reset under it.
TEST_F(HostileInputTest, AnswersAnOversizedBodyBeforeClosing) {
  namespace net = boost::asio;
  net::io_context io;
  net::ip::tcp::socket socket(io);
  socket.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
  // 32 MiB declared in Content-Length, eight times the body limit.
  const std::size_t total = 32 * 1024 * 1024;
  const std::string head =
      "POST /rest/v1/products HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + std::string(kKey) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
  net::write(socket, net::buffer(head));
  std::atomic<bool> stop{false};
  // Keeps writing 64 KiB chunks while the main thread reads, ending on a write error, on stop, or
  // when all is sent.
  std::thread sender([&] {
    const std::string chunk(64 * 1024, ' ');
    boost::system::error_code ec;
    for (std::size_t sent = 0; sent < total && !stop && !ec; sent += chunk.size()) {
      net::write(socket, net::buffer(chunk), ec);
    }
  });
  std::string received;
  boost::system::error_code ec;
  std::array<char, 4096> buffer{};
  while (received.find("\r\n\r\n") == std::string::npos) {
    const std::size_t n = socket.read_some(net::buffer(buffer), ec);
    if (ec) break;
    received.append(buffer.data(), n);
  }
  stop = true;
  // Shutting the socket down ends a write the sender may be blocked in, so join can return.
  socket.shutdown(net::ip::tcp::socket::shutdown_both, ec);
  sender.join();
  EXPECT_TRUE(received.starts_with("HTTP/1.1 413"))
      << "read failed: " << ec.message() << "; got: " << received;
  expect_alive("an oversized body");
}

TEST_F(HostileInputTest, ServesTheDevelopmentMailboxOnlyInDevelopmentMode) {
  const auto answer = http_call(port_, "GET", "/dev/mail", "", {{"apikey", kKey}});
  // The fixture never sets development mode, so the mailbox route answers 404.
  EXPECT_EQ(answer.status, 404) << answer.body;
}

}  // namespace
}  // namespace korvani::cloud::server
