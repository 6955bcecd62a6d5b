/*
 * Accepts realtime WebSocket upgrades and owns what they share: the table catalog, the
 * subscription registry and the change feed. start reads the catalog, starts the feed and waits up
 * to kListenWait for it to listen, so joins answered afterwards do not miss changes. accept checks
 * the path, then the API key, then the protocol version, and either answers with an HTTP error
 * through refuse or hands the stream to a WebSocketSession. check_session lets a join ask, over a
 * pooled connection, whether the token's session is still open.
 */
#include "realtime/realtime_service.hpp"

#include <boost/beast/http/write.hpp>

#include "common/log.hpp"
#include "common/url.hpp"
#include "db/connection_pool.hpp"
#include "db/pg.hpp"
#include "realtime/websocket_session.hpp"
#include "server/api_key.hpp"
#include "server/http_types.hpp"

namespace korvani::cloud::realtime {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

using HttpRequest = http::request<http::string_body>;

// How long start-up waits for the change feed before serving anyway; the database normally
// answers in milliseconds, and a slow one must not keep the REST API down.
constexpr std::chrono::seconds kListenWait{10};

// Answers a refused upgrade over HTTP and closes the connection.
void refuse(beast::tcp_stream stream, unsigned version, const server::Response& answer) {
  // Holds the stream and the response together, so both outlive this call until the asynchronous
  // write completes.
  struct Refusal {
    beast::tcp_stream stream;
    http::response<http::string_body> response;
  };
  // The completion handler captures this shared pointer, which keeps the Refusal alive until the
  // write finishes.
  auto refusal = std::make_shared<Refusal>(Refusal{std::move(stream), {}});
  auto& response = refusal->response;
  response.version(version);
  response.result(static_cast<unsigned>(answer.status));
  for (const auto& [name, value] : answer.headers) response.set(name, value);
  response.set(http::field::server, "korvani-cloud");
  // Marks this answer as the last on the connection; the handler then shuts the socket down.
  response.keep_alive(false);
  response.body() = answer.body;
  response.prepare_payload();
  // Caps the write at ten seconds, so a client that stops reading cannot hold the refusal open.
  refusal->stream.expires_after(std::chrono::seconds(10));
  http::async_write(refusal->stream, refusal->response, [refusal](beast::error_code ec, std::size_t) {
    if (ec) common::log::debug("realtime: answering a refused upgrade failed: " + ec.message());
    beast::error_code ignored;
    // Shutdown errors are ignored; the stream is destroyed when the handler's copy of refusal goes
    // away.
    refusal->stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  });
}

// Builds a minimal request for check_api_key that holds only the query text and, when present, the
// apikey header.
server::Request key_request(const HttpRequest& request, std::string_view query) {
  server::Request out;
  out.query = std::string(query);
  if (const auto apikey = request.find("apikey"); apikey != request.end()) {
    out.headers.emplace("apikey", std::string(apikey->value()));
  }
  return out;
}

}  // namespace

RealtimeService::RealtimeService(std::string database_url, const auth::JwtCodec& jwt,
                                 const auth::Clock& clock, std::string publishable_key,
                                 auth::SessionGate& sessions, db::ConnectionPool& pool)
    : database_url_(std::move(database_url)),
      jwt_(jwt),
      clock_(clock),
      publishable_key_(std::move(publishable_key)),
      sessions_(sessions),
      pool_(pool),
      feed_(database_url_, catalog_, registry_, clock_, sessions_) {}

std::string RealtimeService::check_session(const Caller& caller) {
  const auto session = caller.claims.find("session_id");
  // No string session_id means no session to check, so the caller may go on.
  if (session == caller.claims.end() || !session->is_string()) return {};
  try {
    auto lease = pool_.acquire();
    if (sessions_.open(lease.get(), session->get<std::string>(), caller.claims.value("sub", std::string()))) {
      return {};
    }
    return "Session has ended; sign in again";
  } catch (const db::DbError& e) {
    common::log::warn(std::string("realtime: cannot check a session: ") + e.what());
    return "Cannot check the session right now; please try again";
  }
}

RealtimeService::~RealtimeService() { stop(); }

void RealtimeService::start() {
  // Reading the tables here lets the first clients join at once; the feed retries otherwise.
  try {
    // The connection is finished on both paths: the inner catch closes it before rethrowing.
    PGconn* conn = db::connect(database_url_);
    try {
      catalog_.load(conn);
    } catch (...) {
      PQfinish(conn);
      throw;
    }
    PQfinish(conn);
  } catch (const db::DbError& e) {
    // A failure only warns; the feed loads the catalog once it connects.
    common::log::warn(std::string("realtime: published tables not read yet (") + e.what() + ")");
  }
  feed_.start();
  // Clients are served only after this returns; a join answered before the feed listens
  // would miss the changes committed in between.
  if (!feed_.wait_until_listening(kListenWait))
    common::log::warn("realtime: not listening for row changes yet; joins are answered meanwhile");
}

void RealtimeService::stop() { feed_.stop(); }

void RealtimeService::accept(beast::tcp_stream stream, HttpRequest request,
                             std::shared_ptr<void> connection_slot) {
  const std::string_view target(request.target().data(), request.target().size());
  const std::size_t question = target.find('?');
  // Only the path is percent-decoded; the query stays raw for the key check and parse_query.
  const std::string path = common::percent_decode(target.substr(0, question), false);
  // Without '?' the query is empty; /realtime/v1/websocket?vsn=2.0.0 gives the path
  // /realtime/v1/websocket and the query vsn=2.0.0.
  const std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
  const unsigned version = request.version();
  // Exact comparison, so a trailing slash gets a 404.
  if (path != kPath) {
    return refuse(std::move(stream), version, server::json_response(404, {{"message", "Not found"}}));
  }
  const server::ApiKeyCheck key = server::check_api_key(key_request(request, query), publishable_key_);
  if (key != server::ApiKeyCheck::accepted) {
    return refuse(std::move(stream), version, server::api_key_refusal(key));
  }
  const auto params = common::parse_query(std::string(query));
  const auto vsn = params.find("vsn");
  // A missing vsn becomes empty, which selects v1.
  const auto serializer = serializer_for_vsn(vsn == params.end() ? "" : vsn->second);
  if (!serializer) {
    return refuse(std::move(stream), version,
                  server::json_response(400, {{"message", "Unsupported protocol version (vsn)"}}));
  }
  // The stream and the connection slot move into the session.
  std::make_shared<WebSocketSession>(std::move(stream), *this, *serializer, std::move(connection_slot))
      ->run(std::move(request));
}

}  // namespace korvani::cloud::realtime
