// The HTTP layer of korvani-cloud over real sockets: limits, routing and key checks that
// need no database.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "config/config.hpp"
#include "server/cloud_service.hpp"

namespace korvani::cloud::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

// The only key the service accepts; requests below put it in the apikey header, an Authorization
// bearer value or the apikey query parameter.
constexpr const char* kKey = "sb_publishable_httptest";

// Each test starts its own CloudService in SetUp and destroys it in TearDown, so no server state
// carries from one test to the next.
class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Config config;
    // Port 0 lets the operating system pick a free port; the port actually bound is read back from
    // what start returns.
    config.listen_port = 0;
    // Nothing here touches the database; the pool connects lazily.
    config.database_url = "postgresql://127.0.0.1:1/none";
    config.jwt_secret = std::string(40, 'j');
    config.publishable_key = kKey;
    config.site_url = "http://localhost:5173";
    // This is the limit the oversized-body test crosses: its 4096-byte body is over 2048, while
    // the 9-byte "{not json" stays under it and reaches JSON parsing instead.
    config.max_body_bytes = 2048;
    config.db_pool_size = 2;
    service_ = std::make_unique<CloudService>(config);
    port_ = service_->start(1).port();
  }

  // Resetting the pointer destroys the service before the next test builds a fresh one.
  void TearDown() override { service_.reset(); }

  // Opens a new connection for each request, sends it and reads exactly one response;
  // prepare_payload sets Content-Length from the body, and the stream closes when it leaves scope.
  http::response<http::string_body> send(http::request<http::string_body> request) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
    request.set(http::field::host, "127.0.0.1");
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response;
  }

  http::request<http::string_body> get(const std::string& target) {
    // Version 11 means HTTP/1.1, where connections stay open by default, which the keep-alive test
    // relies on.
    return http::request<http::string_body>(http::verb::get, target, 11);
  }

  std::unique_ptr<CloudService> service_;
  unsigned short port_ = 0;
};

TEST_F(HttpServerTest, RoutesAndChecksThePublishableKey) {
  EXPECT_EQ(send(get("/health")).result_int(), 200) << "health checks need no key";
  // The valid key is set so that the 404 can only come from routing, not from the key check.
  auto unknown = get("/nowhere");
  unknown.set("apikey", kKey);
  EXPECT_EQ(send(unknown).result_int(), 404);

  const auto missing = send(get("/auth/v1/settings"));
  EXPECT_EQ(missing.result_int(), 401);
  EXPECT_NE(missing.body().find("No API key found in request"), std::string::npos);
  auto wrong = get("/auth/v1/settings");
  wrong.set("apikey", "sb_publishable_other");
  EXPECT_NE(send(wrong).body().find("Invalid API key"), std::string::npos);
  // The key counts either in the apikey header or as an Authorization bearer token; the header
  // name is streamed so a failure shows which form broke.
  for (const auto& [header, value] : std::vector<std::pair<std::string, std::string>>{
           {"apikey", kKey}, {"authorization", std::string("Bearer ") + kKey}}) {
    auto ok = get("/auth/v1/settings");
    ok.set(header, value);
    EXPECT_EQ(send(ok).result_int(), 200) << header;
  }
  // A key in the query string alone is also enough.
  EXPECT_EQ(send(get(std::string("/auth/v1/settings?apikey=") + kKey)).result_int(), 200);
}

TEST_F(HttpServerTest, RefusesOversizedBodiesAndHeaders) {
  auto big = http::request<http::string_body>(http::verb::post, "/auth/v1/signup", 11);
  big.set("apikey", kKey);
  big.body() = std::string(4096, 'x');
  EXPECT_EQ(send(big).result_int(), 413);

  auto small = http::request<http::string_body>(http::verb::post, "/auth/v1/signup", 11);
  small.set("apikey", kKey);
  small.body() = "{not json";
  const auto bad_json = send(small);
  EXPECT_EQ(bad_json.result_int(), 400);
  EXPECT_NE(bad_json.body().find("\"error_code\":\"bad_json\""), std::string::npos);

  // A 32 KiB header value is expected to exceed the server's header limit and be refused with 431.
  auto huge_header = get("/health");
  huge_header.set("x-padding", std::string(32 * 1024, 'h'));
  EXPECT_EQ(send(huge_header).result_int(), 431);
}

// Writes three requests over one TCP connection and reads each response before the next write; if
// the server closed after a reply, a later write or read would fail.
TEST_F(HttpServerTest, KeepsAConnectionAliveAcrossRequests) {
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
  for (int i = 0; i < 3; ++i) {
    auto request = get("/health");
    // The send helper is bypassed here, so Host has to be set by hand.
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_TRUE(response.keep_alive());
  }
}

}  // namespace
}  // namespace korvani::cloud::server
