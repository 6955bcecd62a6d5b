// korvani-cloud in this process on a real PostgreSQL with the Korvani migrations, as clients
// reach it over loopback: sign-up answers that tell nothing about other accounts, refresh retries,
// signed-out tokens, floods of sign-ups, and running out of descriptors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "auth/clock.hpp"
#include "config/config.hpp"
#include "db/bootstrap_sql.hpp"
#include "db/pg.hpp"
#include "db/schema_setup.hpp"
#include "pg_cluster.hpp"
#include "server/cloud_service.hpp"
#include "support/http_client.hpp"

namespace korvani::cloud {
namespace {

using nlohmann::json;
using testing::http_call;
using testing::HttpAnswer;
using testing::RealtimeClient;

// Sent both as the apikey header and, by default, as the bearer token, so a call made without a
// session token goes out as the anonymous client.
constexpr const char* kKey = "sb_publishable_hardeningtest";
constexpr const char* kPassword = "Counter-Top-42";
// Given to the service as its refresh reuse interval; the refresh tests step the clock around it:
// 9 s after a use is still inside, 11 s is past.
constexpr std::chrono::seconds kRefreshReuseInterval{10};

// The system clock, moved on by a test instead of waiting. Read from the service's threads.
class SteppedClock final : public auth::Clock {
 public:
  // Adds an offset to real time instead of freezing it, so time still moves between calls; the
  // offset is atomic because service threads read it while the test thread advances it.
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now() + std::chrono::milliseconds(offset_ms_.load());
  }
  void advance(std::chrono::milliseconds by) { offset_ms_ += by.count(); }

 private:
  std::atomic<std::int64_t> offset_ms_{0};
};

// Each call makes a new database and applies the platform schema and every migration from the
// migrations directory before handing back its URL, so each service starts on empty tables.
std::string prepared_database() {
  const std::string url = testing::create_database();
  auto conn = testing::open(url);
  db::prepare_database(conn.get(), db::bootstrap_sql_files(),
                       db::load_migrations(KORVANI_CLOUD_MIGRATIONS_DIR));
  return url;
}

// One in-process service on a loopback port, plus a direct database connection beside it for
// arranging and inspecting state that the HTTP API does not expose.
class Service {
 public:
  // `dev` drops the per-address limits, as development set-ups do.
  explicit Service(bool dev = false) : url_(prepared_database()), direct_(testing::open(url_)) {
    config::Config config;
    // Port 0 lets the system choose a free port; the chosen port is read back from start.
    config.listen_port = 0;
    config.database_url = url_;
    config.jwt_secret = std::string(48, 's');
    config.publishable_key = kKey;
    config.site_url = "http://localhost:5173";
    config.db_pool_size = 4;
    config.dev = dev;
    config.refresh_reuse_interval = kRefreshReuseInterval;
    // The service reads time through the stepped clock, so advance_clock changes what it sees as
    // now.
    service_ = std::make_unique<server::CloudService>(config, &clock_);
    port_ = service_->start(2).port();
  }

  unsigned short port() const { return port_; }
  void advance_clock(std::chrono::milliseconds by) { clock_.advance(by); }
  PGconn* direct() const { return direct_.get(); }

  // With no token given, the publishable key itself is the bearer, so the request is anonymous; a
  // null body is sent as an empty body rather than the text null.
  HttpAnswer call(const std::string& method, const std::string& target, const json& body = nullptr,
                  const std::string& token = kKey) {
    return http_call(port_, method, target, body.is_null() ? "" : body.dump(),
                     {{"apikey", kKey}, {"authorization", "Bearer " + token}});
  }

  // The UPDATEs passed here end in RETURNING 1 so that each yields a value to read back.
  std::string sql(const std::string& text) { return testing::scalar(direct(), text); }

  std::string signed_up(const std::string& email, const json& data = json::object()) {
    const auto answer =
        call("POST", "/auth/v1/signup", {{"email", email}, {"password", kPassword}, {"data", data}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    // An empty string when the answer carries no id, so a failed sign-up shows up later as a
    // mismatch rather than a throw.
    return answer.json().value("id", std::string());
  }

  // A confirmed account, signed in: the session answer with its tokens.
  json signed_in(const std::string& email) {
    signed_up(email);
    // Marks the address confirmed directly in the database instead of through the mailed link.
    sql("UPDATE auth.users SET email_confirmed_at = now() WHERE email = '" + email + "' RETURNING 1");
    const auto answer =
        call("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", kPassword}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

 private:
  std::string url_;
  testing::Conn direct_;
  // Members are destroyed in reverse order, so clock_ goes after service_ and no service thread
  // reads a dead clock.
  SteppedClock clock_;  // outlives the service
  std::unique_ptr<server::CloudService> service_;
  unsigned short port_ = 0;
};

// Only top-level keys are collected, so two answers are compared by shape and not by values.
std::set<std::string> keys_of(const json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

TEST(ServiceHardening, RepeatedSignUpAnswersAlikeAndTellsNothingOfTheAccount) {
  Service service;
  const json details = {
      {"owner_name", "Amina Auma"}, {"phone_e164", "+256772123456"}, {"business_name", "Amina Hardware"}};
  const std::string pending = "pending@shop.test";
  const std::string confirmed = "confirmed@shop.test";
  // One account stays unconfirmed and the other is confirmed below, so the repeat answers are
  // checked in both states.
  const std::string pending_id = service.signed_up(pending, details);
  const std::string confirmed_id = service.signed_up(confirmed, details);
  service.sql("UPDATE auth.users SET email_confirmed_at = now() WHERE email = '" + confirmed +
              "' RETURNING 1");

  // A sign-up for an unused address gives the shape every repeat answer must match.
  const json fresh =
      service.call("POST", "/auth/v1/signup", {{"email", "fresh@shop.test"}, {"password", kPassword}}).json();
  std::vector<json> repeats;
  for (const auto& [email, real_id] : {std::pair{pending, pending_id}, std::pair{confirmed, confirmed_id}}) {
    const auto answer = service.call("POST", "/auth/v1/signup",
                                     {{"email", email}, {"password", "Another-pass-9"}, {"data", details}});
    ASSERT_EQ(answer.status, 200) << email << ": " << answer.body;
    const json user = answer.json();
    EXPECT_EQ(keys_of(user), keys_of(fresh)) << email << " answers in the shape of a new account";
    EXPECT_EQ(user["email"], email);
    EXPECT_NE(user["id"], real_id) << email;
    EXPECT_EQ(user["user_metadata"], json::object()) << email;
    EXPECT_EQ(user["identities"], json::array()) << email;
    // Searches the raw body, so a leak in any field fails, not only in the fields checked above.
    for (const char* secret : {"Amina", "+256772123456", "Hardware", real_id.c_str()}) {
      EXPECT_EQ(answer.body.find(secret), std::string::npos) << email << " revealed " << secret;
    }
    repeats.push_back(user);
  }
  EXPECT_EQ(keys_of(repeats[0]), keys_of(repeats[1]));
  EXPECT_EQ(
      service.sql("SELECT raw_user_meta_data->>'owner_name' FROM auth.users WHERE email = '" + pending + "'"),
      "Amina Auma")
      << "the repeat changed nothing of the account";

  // The owner of the confirmed address hears of the attempt (once the mail interval allows).
  service.sql("UPDATE auth.users SET confirmation_sent_at = now() - interval '2 minutes' WHERE email = '" +
              confirmed + "' RETURNING 1");
  // With confirmation_sent_at two minutes back, the mail interval has passed, so this repeat
  // sign-up may queue a notice to the owner.
  EXPECT_EQ(service.call("POST", "/auth/v1/signup", {{"email", confirmed}, {"password", kPassword}}).status,
            200);
  // The highest id is the newest mail to that address.
  EXPECT_EQ(service.sql("SELECT subject FROM korvani_meta.mail_outbox WHERE recipient = '" + confirmed +
                        "' ORDER BY id DESC LIMIT 1"),
            "You already have a Korvani Trade account");

  // The registration form's details are accepted alike too, and kept only for a new account.
  for (const std::string& email : {confirmed, std::string("another@shop.test")}) {
    const auto answer = service.call("POST", "/api/auth/register-pending",
                                     {{"email", email},
                                      {"phone", "0772 123 456"},
                                      {"ownerName", "Someone Else"},
                                      {"businessName", "Other Store"}});
    EXPECT_EQ(answer.status, 200) << email << ": " << answer.body;
    EXPECT_EQ(answer.json(), (json{{"ok", true}})) << email;
  }
  // The existing account's address leaves no pending row; the new address's row is not checked.
  EXPECT_EQ(service.sql("SELECT count(*) FROM korvani_hosted.pending_registrations WHERE email = '" +
                        confirmed + "'"),
            "0");
}

TEST(ServiceHardening, ARefreshRetriedAtOnceKeepsTheSessionAndALateOneEndsIt) {
  Service service;
  const json session = service.signed_in("refresh@shop.test");
  const std::string first_token = session["refresh_token"];
  const auto refresh = [&](const std::string& token) {
    return service.call("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}});
  };

  const auto answer = refresh(first_token);
  // The same token is used twice in a row, well inside the reuse interval.
  const auto retry = refresh(first_token);  // the first answer was lost on the way
  ASSERT_EQ(answer.status, 200) << answer.body;
  ASSERT_EQ(retry.status, 200) << retry.body;
  // Both answers give the same successor, so whichever reply the client kept, the session carries
  // on.
  EXPECT_EQ(retry.json()["refresh_token"], answer.json()["refresh_token"])
      << "both lead to the same next token";
  for (const auto& reply : {answer, retry}) {
    EXPECT_EQ(service.call("GET", "/auth/v1/user", nullptr, reply.json()["access_token"]).status, 200);
  }
  // Uses the successor once; this use is what the late reuse below is measured from.
  const auto next = refresh(answer.json()["refresh_token"]);
  ASSERT_EQ(next.status, 200) << "the session goes on: " << next.body;

  // Past the reuse interval, the same used token is a stolen copy: the whole session ends.
  service.advance_clock(kRefreshReuseInterval + std::chrono::seconds(1));
  // The successor was already used at the previous step and the clock is now 11 s later, past the
  // 10 s interval, so it counts as reuse.
  const auto late = refresh(answer.json()["refresh_token"]);
  EXPECT_EQ(late.status, 400) << late.body;
  EXPECT_EQ(late.json()["error_code"], "refresh_token_already_used");
  EXPECT_EQ(refresh(next.json()["refresh_token"]).status, 400) << "the session is gone";
  // The access token from the last good refresh is refused too, since the whole session has ended.
  EXPECT_EQ(service.call("GET", "/auth/v1/user", nullptr, next.json()["access_token"]).status, 403);
}

// The interval is measured by the service's clock from the token's use, and it alone decides:
// a retry just inside it still gets the unused successor, one just past it ends the session.
TEST(ServiceHardening, TheRefreshReuseIntervalEndsOnTheServicesClock) {
  Service service;
  const std::string used = service.signed_in("refresh-window@shop.test")["refresh_token"];
  const auto refresh = [&](const std::string& token) {
    return service.call("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}});
  };
  const auto rotated = refresh(used);
  ASSERT_EQ(rotated.status, 200) << rotated.body;

  // 9 s after the first use: one second still left in the interval.
  service.advance_clock(kRefreshReuseInterval - std::chrono::seconds(1));
  const auto inside = refresh(used);
  ASSERT_EQ(inside.status, 200) << inside.body;
  EXPECT_EQ(inside.json()["refresh_token"], rotated.json()["refresh_token"]);

  // Now 11 s after the use, one second past the interval.
  service.advance_clock(std::chrono::seconds(2));
  const auto past = refresh(used);
  EXPECT_EQ(past.status, 400) << past.body;
  EXPECT_EQ(past.json()["error_code"], "refresh_token_already_used");
  EXPECT_EQ(refresh(rotated.json()["refresh_token"]).status, 400) << "the successor ends with the session";
}

TEST(ServiceHardening, ASignedOutTokenIsRefusedByRestAndRealtime) {
  Service service;
  const json session = service.signed_in("leaving@shop.test");
  const std::string token = session["access_token"];
  ASSERT_EQ(service.call("GET", "/rest/v1/products?select=id", nullptr, token).status, 200);
  RealtimeClient joined(service.port(), kKey, "1.0.0");
  joined.send("realtime:before", "phx_join", {{"access_token", token}}, "1");
  ASSERT_EQ(joined.read_until("1")["payload"]["status"], "ok");

  // Only this session is signed out; the access token itself is not expired.
  ASSERT_EQ(service.call("POST", "/auth/v1/logout?scope=local", nullptr, token).status, 204);

  // The token is sent again at once, so a 401 here comes from the sign-out and not from expiry.
  const auto rest = service.call("GET", "/rest/v1/products?select=id", nullptr, token);
  EXPECT_EQ(rest.status, 401) << rest.body;
  EXPECT_EQ(service.call("POST", "/rest/v1/rpc/korvani_current_business_id", json::object(), token).status,
            401);

  // Both realtime protocol versions must refuse the join with the same reason.
  for (const std::string& vsn : std::vector<std::string>{"1.0.0", "2.0.0"}) {
    RealtimeClient client(service.port(), kKey, vsn);
    client.send("realtime:after", "phx_join", {{"access_token", token}}, "2");
    const json reply = client.read_until("2");
    EXPECT_EQ(reply["payload"]["status"], "error") << vsn << ": " << reply.dump();
    EXPECT_EQ(reply["payload"]["response"]["reason"], "Session has ended; sign in again") << vsn;
  }
  // A channel joined before the sign-out that presents the token again is closed.
  joined.send("realtime:before", "access_token", {{"access_token", token}}, "3");
  const json closed = joined.read_until("", "phx_close");
  EXPECT_EQ(closed["topic"], "realtime:before");
}

// Twelve clients signing up as fast as they can, against one signed-in reader: the excess is
// turned away with 429 and a Retry-After, and every read is answered. How fast the reads stay is
// measured by bench_signup_flood, not here.
TEST(ServiceHardening, ASignUpFloodIsTurnedAwayWhileAReaderIsServed) {
  // Runs once with per-address limits and once in development mode, where only the hashing queue
  // can turn sign-ups away.
  for (const bool dev : {false, true}) {
    SCOPED_TRACE(dev ? "without per-address limits: the hashing queue" : "with per-address limits");
    Service service(dev);
    const std::string reader =
        service.signed_in(dev ? "reader-dev@shop.test" : "reader@shop.test")["access_token"];
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0}, refused{0}, other{0}, missing_retry_after{0};
    std::vector<std::thread> flood;
    // 12 clients of up to 12 sign-ups each make at most 144 requests; the stop flag ends them
    // early once the reads are done.
    for (int client = 0; client < 12; ++client) {
      flood.emplace_back([&, client] {
        for (int i = 0; i < 12 && !stop; ++i) {
          // Each address is unique per client and attempt, so none of them meets the repeat
          // sign-up path.
          const std::string email =
              "flood-" + std::to_string(client) + "-" + std::to_string(i) + "@shop.test";
          const auto answer =
              service.call("POST", "/auth/v1/signup", {{"email", email}, {"password", kPassword}});
          if (answer.status == 200) {
            ++accepted;
          } else if (answer.status == 429) {
            ++refused;
            // Each 429 must carry a Retry-After header.
            if (answer.header("retry-after").empty()) ++missing_retry_after;
          } else {
            ++other;
          }
        }
      });
    }
    int reads = 0, served = 0;
    // 20 reads on the test thread while the flood runs; each must be answered with 200.
    for (; reads < 20; ++reads) {
      if (service.call("GET", "/rest/v1/products?select=id", nullptr, reader).status == 200) ++served;
    }
    // Clients check the flag before each request, so a request already sent finishes before join
    // returns.
    stop = true;
    for (auto& thread : flood) thread.join();
    EXPECT_EQ(served, reads);
    EXPECT_GT(refused.load(), 0);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(missing_retry_after.load(), 0);
    EXPECT_EQ(other.load(), 0);
  }
}

// The program itself under an open-file limit it cannot raise, with more idle connections than
// descriptors: health checks are still answered at once, since idle connections make room.
TEST(ServiceHardening, IdleConnectionsBeyondTheDescriptorLimitDoNotStopTheService) {
  const std::string url = prepared_database();
  // The pipe carries the child's standard output so the test can read the port it prints.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    // Soft and hard limit both 128, so the program cannot raise its own limit.
    const rlimit limit{128, 128};
    setrlimit(RLIMIT_NOFILE, &limit);
    execl(KORVANI_CLOUD_BINARY, KORVANI_CLOUD_BINARY, "--dev", "--listen", "127.0.0.1:0", "--database-url",
          url.c_str(), "--db-pool-size", "4", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves the forked child without running the parent's exit
    // handlers.
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  std::array<char, 512> line{};
  unsigned short port = 0;
  while (port == 0 && std::fgets(line.data(), line.size(), lines) != nullptr) {
    const std::string text = line.data();
    const std::size_t at = text.find("listening on http://");
    if (at != std::string::npos)
      port = static_cast<unsigned short>(std::stoi(text.substr(text.rfind(':') + 1)));
  }
  ASSERT_NE(port, 0) << "korvani-cloud did not start";

  rlimit own{};
  getrlimit(RLIMIT_NOFILE, &own);
  // Raises the test's own soft limit to its hard limit so it can hold 300 sockets itself.
  own.rlim_cur = own.rlim_max;
  setrlimit(RLIMIT_NOFILE, &own);
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> idle;
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
  // 300 idle connections, well past the child's 128 descriptors.
  for (int i = 0; i < 300; ++i) {
    idle.emplace_back(io);
    idle.back().connect(endpoint);
  }
  // Lets the connections settle on the service's side before the health checks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) {
    // Each health check gets 3 seconds and sends no apikey.
    const auto health = http_call(port, "GET", "/health", "", {}, std::chrono::seconds(3));
    EXPECT_EQ(health.status, 200);
  }
  // Closes the test's sockets, then stops the child and waits to reap it.
  idle.clear();
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  fclose(lines);
}

}  // namespace
}  // namespace korvani::cloud
