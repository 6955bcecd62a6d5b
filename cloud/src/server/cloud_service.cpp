#include "server/cloud_service.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/address.hpp>
#include <optional>

#include "auth/auth_routes.hpp"
#include "auth/auth_service.hpp"
#include "auth/clock.hpp"
#include "auth/failure_limiter.hpp"
#include "auth/jwt.hpp"
#include "auth/mail.hpp"
#include "auth/password_hasher.hpp"
#include "auth/redirect_policy.hpp"
#include "auth/request_limits.hpp"
#include "auth/secret_token.hpp"
#include "auth/session_gate.hpp"
#include "auth/smtp_sender.hpp"
#include "common/log.hpp"
#include "db/connection_pool.hpp"
#include "realtime/realtime_service.hpp"
#include "routes/hosted_api.hpp"
#include "server/connection_limiter.hpp"
#include "server/listener.hpp"
#include "server/request_executor.hpp"
#include "server/rest_gateway.hpp"
#include "server/router.hpp"
#include "server/static_files.hpp"

namespace korvani::cloud::server {
namespace {

// The desktop program's web view loads its embedded front end from this origin.
constexpr const char* kDesktopOrigin = "korvani://app";

std::vector<std::string> allowed_origins(const config::Config& config) {
  std::vector<std::string> origins = config.allowed_origins;
  origins.push_back(kDesktopOrigin);
  origins.push_back(config.site_url);
  for (const auto& url : config.redirect_urls) origins.push_back(url);
  return origins;
}

std::unique_ptr<auth::SmtpSender> smtp_sender(const config::Config& config) {
  if (config.smtp_url.empty()) {
    if (!config.dev)
      common::log::warn("no --smtp-url: mail is kept in korvani_meta.mail_outbox and not delivered");
    return nullptr;
  }
  return std::make_unique<auth::SmtpSender>(config.smtp_url, config.mail_from);
}

// Failed sign-ins allowed before a pause: per account, and per client address (a shop's
// counter computers share one address, so that limit is wider).
constexpr auth::FailureLimiter::Policy kPerAccount{5, std::chrono::minutes(5)};
constexpr auth::FailureLimiter::Policy kPerAddress{30, std::chrono::minutes(15)};

auth::AuthSettings auth_settings(const config::Config& config) {
  auth::AuthSettings settings;
  settings.public_url = config.public_url;
  settings.access_token_lifetime = config.jwt_expiry;
  settings.refresh_reuse_interval = config.refresh_reuse_interval;
  settings.refresh_successor_key = auth::successor_key(config.jwt_secret);
  return settings;
}

Response dev_mail(db::ConnectionPool& pool, const Request& request) {
  if (request.method != "GET") return json_response(405, {{"message", "Method not allowed"}});
  auto lease = pool.acquire();
  return json_response(200, auth::read_outbox(lease.get()));
}

}  // namespace

struct CloudService::Parts {
  Parts(const config::Config& config, const auth::Clock* injected_clock)
      : config(config),
        clock(injected_clock != nullptr ? *injected_clock : system_clock),
        pool(config.database_url, config.db_pool_size),
        jwt(config.jwt_secret),
        mailer(smtp_sender(config), config.dev),
        throttle(clock, kPerAccount, kPerAddress),
        // Development and tests run every client from one loopback address.
        limits(pool, clock, !config.dev),
        sessions(clock),
        // Realtime joins check sessions from the I/O threads: a connection of their own, and a
        // short wait, keep them from queueing behind busy request threads.
        realtime_pool(config.database_url, 2, std::chrono::seconds(2)),
        auth_service(pool, jwt, hasher, throttle, mailer,
                     auth::RedirectPolicy(config.site_url, config.redirect_urls), auth_settings(config),
                     clock, &sessions),
        auth_routes(auth_service, limits, config.publishable_key),
        hosted_api(routes::HostedDeps{pool, auth_service, hasher, mailer, limits, config.publishable_key,
                                      config.setup_key}),
        router(config.publishable_key, CorsPolicy(allowed_origins(config), config.dev)),
        rest(pool, jwt, clock, config.publishable_key, sessions),
        // The change feed LISTENs, which needs a connection of its own past any pooler.
        realtime(config.direct_database_url.empty() ? config.database_url : config.direct_database_url, jwt,
                 clock, config.publishable_key, sessions, realtime_pool),
        // Requests waiting for a password hash hold a thread each; the threads beyond them are
        // as many as there are database connections, so readers are served during a flood.
        executor([this](const Request& request) { return router.handle(request); },
                 config.db_pool_size + hasher.max_waiting()) {
    router.add(
        "/health",
        [](const Request&, std::string_view) {
          return json_response(200, {{"status", "ok"}});
        },
        false);
    // Mail links are opened by a browser that has no key to send.
    router.add(
        "/auth/v1/verify",
        [this](const Request& request, std::string_view) { return auth_routes.handle(request, "verify"); },
        false);
    router.add("/auth/v1", [this](const Request& request, std::string_view subpath) {
      return auth_routes.handle(request, subpath);
    });
    router.add("/rest/v1", [this](const Request& request, std::string_view subpath) {
      return rest.handle(request, subpath);
    });
    // The hosted web app's routes take the user's token as bearer and no publishable key.
    router.add(
        "/api",
        [this](const Request& request, std::string_view subpath) {
          return hosted_api.handle(request, subpath);
        },
        false);
    if (!config.web_dist.empty()) {
      static_files.emplace(config.web_dist);
      router.set_fallback(
          [this](const Request& request, std::string_view) { return static_files->serve(request); });
      common::log::info("serving the front end from " + config.web_dist.string());
    }
    if (config.dev) {
      router.add("/dev/mail",
                 [this](const Request& request, std::string_view) { return dev_mail(pool, request); });
    }
  }

  config::Config config;
  auth::SystemClock system_clock;
  const auth::Clock& clock;
  db::ConnectionPool pool;
  auth::JwtCodec jwt;
  auth::Mailer mailer;
  auth::PasswordHasher hasher;
  auth::SignInThrottle throttle;
  auth::RequestLimits limits;
  auth::SessionGate sessions;
  db::ConnectionPool realtime_pool;
  auth::AuthService auth_service;
  auth::AuthRoutes auth_routes;
  routes::HostedApi hosted_api;
  std::optional<StaticFiles> static_files;
  Router router;
  RestGateway rest;
  realtime::RealtimeService realtime;
  RequestExecutor executor;
  std::shared_ptr<Listener> listener;
};

CloudService::CloudService(const config::Config& config, const auth::Clock* clock)
    : parts_(std::make_unique<Parts>(config, clock)) {}

CloudService::~CloudService() {
  stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  parts_->executor.stop();
  // The listener belongs to io_, which goes first: close it and let its cancelled accept finish
  // (that handler holds it too), so that it is gone before io_ is.
  if (parts_->listener) {
    parts_->listener->close_now();
    io_.restart();
    io_.poll();
    parts_->listener.reset();
  }
}

boost::asio::ip::tcp::endpoint CloudService::start(std::size_t io_threads) {
  const auto address = boost::asio::ip::make_address(parts_->config.listen_host);
  SessionLimits limits;
  limits.max_body_bytes = parts_->config.max_body_bytes;
  limits.trust_forwarded_for = parts_->config.trust_forwarded_for;
  // Descriptors the service needs besides client connections: its database connections (the
  // pool, the change feed's two, one-off ones) and files, with room to spare.
  const std::size_t descriptors = raise_descriptor_limit();
  const std::size_t reserved = parts_->config.db_pool_size + 64;
  const std::size_t max_connections = parts_->config.max_connections != 0
                                          ? parts_->config.max_connections
                                          : connection_cap(descriptors, reserved);
  common::log::info("serving at most " + std::to_string(max_connections) + " connections (open-file limit " +
                    std::to_string(descriptors) + ")");
  parts_->listener = std::make_shared<Listener>(
      io_, boost::asio::ip::tcp::endpoint(address, parts_->config.listen_port), parts_->executor, limits,
      std::make_shared<ConnectionLimiter>(max_connections),
      [this](boost::beast::tcp_stream stream,
             boost::beast::http::request<boost::beast::http::string_body> request,
             std::shared_ptr<void> slot) {
        parts_->realtime.accept(std::move(stream), std::move(request), std::move(slot));
      });
  const auto bound = parts_->listener->local_endpoint();
  if (parts_->config.public_url.empty()) {
    parts_->config.public_url = config::http_address(bound.address().to_string(), bound.port());
    parts_->auth_service.set_public_url(parts_->config.public_url);
  }
  parts_->realtime.start();
  parts_->listener->run();
  for (std::size_t i = 0; i < io_threads; ++i) {
    threads_.emplace_back([this] {
      auto guard = boost::asio::make_work_guard(io_);
      io_.run();
    });
  }
  return bound;
}

void CloudService::wait() {
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void CloudService::stop() {
  // The change feed posts to sessions of io_, so it stops first.
  parts_->realtime.stop();
  io_.stop();
}

}  // namespace korvani::cloud::server
