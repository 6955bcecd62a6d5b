// The /api routes' refusals that are decided before any database work, over a real socket: the
// answers keep the {ok, error, code} shape the front end's reader expects.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "config/config.hpp"
#include "server/cloud_service.hpp"

namespace korvani::cloud::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

struct Call {
  const char* setup_key;
  http::verb method;
  const char* target;
  const char* body;
  unsigned status;
  const char* error;
  const char* code;
};

http::response<http::string_body> send(unsigned short port, const Call& call) {
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> request(call.method, call.target, 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  request.body() = call.body;
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  return response;
}

// Refusals decided before the database is reached. A wrong setup key is counted against the
// set-up limit in the database first, so it is checked with a database (hosted-routes.itest.ts).
TEST(HostedApiRefusals, AnswerWithStatusAndReadableError) {
  const char* key = "operator-setup-key-0123456789";
  const Call calls[] = {
      {"", http::verb::post, "/api/setup", R"({"setupKey":""})", 403, "Set-up is not enabled on this server.",
       "forbidden"},
      {key, http::verb::post, "/api/setup", "[1, 2", 400, "The request body must be a JSON object.",
       "invalid_request"},
      {key, http::verb::get, "/api/setup", "", 405, "This route only accepts POST.", "method_not_allowed"},
      {key, http::verb::post, "/api/admin/update-user", "{}", 405, "This route only accepts PATCH.",
       "method_not_allowed"},
      {key, http::verb::get, "/api/admin/saas-stats", "", 401, "Not signed in.", "session_expired"},
      {key, http::verb::post, "/api/auth/register-pending", "not json", 400,
       "The request body must be a JSON object.", "invalid_request"},
      {key, http::verb::post, "/api/auth/register-pending", R"({"email": 42})", 400, "email must be text.",
       "invalid_request"},
      {key, http::verb::get, "/api/admin/nothing", "", 404, "There is no such route.", "not_found"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(std::string(call.target) + " " + call.body);
    config::Config config;
    config.listen_port = 0;
    config.database_url = "postgresql://127.0.0.1:1/none";  // none of these reach the database
    config.jwt_secret = std::string(40, 'j');
    config.publishable_key = "sb_publishable_hosted";
    config.site_url = "http://localhost:5173";
    config.db_pool_size = 1;
    config.setup_key = call.setup_key;
    CloudService service(config);
    const auto response = send(service.start(1).port(), call);
    EXPECT_EQ(response.result_int(), call.status);
    const auto body = nlohmann::json::parse(response.body(), nullptr, false);
    EXPECT_EQ(body, (nlohmann::json{{"ok", false}, {"error", call.error}, {"code", call.code}}));
  }
}

}  // namespace
}  // namespace korvani::cloud::server
