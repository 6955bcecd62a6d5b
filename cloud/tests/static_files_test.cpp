// Web mode: which file a request path reaches inside the front end's folder, and the answers a
// running service gives for app pages, bundles and hostile paths over a real socket.
#include "server/static_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/url.hpp"
#include "config/config.hpp"
#include "server/cloud_service.hpp"

namespace korvani::cloud::server {
namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

// dist/ holds a small build; secret.txt lies beside it, and links inside dist/ point both out of
// it and into it.
class DistFolder {
 public:
  // The process id plus a per-process counter keeps folders from separate test processes and from
  // successive fixtures apart. The escape.txt link and the linked directory lead out of dist/,
  // while alias.js points to a file inside it. .env exists, so any refusal to serve it cannot come
  // from a missing file.
  DistFolder() {
    base_ = fs::temp_directory_path() /
            ("korvani-static-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dist() / "assets");
    fs::create_directories(dist() / "icons");
    write(dist() / "index.html", "<!doctype html><title>Korvani</title>");
    write(dist() / "assets" / "app-1a2b.js", "console.log('app')");
    write(dist() / "icons" / "logo.svg", "<svg/>");
    write(dist() / "manifest.webmanifest", "{}");
    write(dist() / ".env", "SECRET=1");
    write(base_ / "secret.txt", "do not serve");
    fs::create_directories(base_ / "outside");
    write(base_ / "outside" / "data.js", "leak");
    fs::create_symlink(base_ / "secret.txt", dist() / "escape.txt");
    fs::create_directory_symlink(base_ / "outside", dist() / "assets" / "linked");
    fs::create_symlink(dist() / "assets" / "app-1a2b.js", dist() / "alias.js");
  }
  // Errors are collected into ec instead of thrown, so cleanup in the destructor never throws.
  ~DistFolder() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  fs::path dist() const { return base_ / "dist"; }

 private:
  // The temporary stream is flushed and closed at the end of the statement, before the next file
  // is written.
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

  static inline int counter_ = 0;
  fs::path base_;
};

struct PathCase {
  const char* raw_target;  // as it appears on the request line
  StaticKind kind;
  const char* file;  // relative to dist/, for file and app_page
};

TEST(StaticFilesResolve, MapsRequestPathsInsideTheFolderOnly) {
  DistFolder folder;
  const StaticFiles files(folder.dist());
  // App routes, including ones ending in "/", map to index.html. Existing files are served after
  // repeated slashes collapse and escapes decode, and a link inside the folder resolves to its
  // target. A missing name under assets/, even with no extension, is not_found rather than an app
  // page, and so are /favicon.ico and the existing dotfile. "/apiary" shows that API prefixes
  // match only whole segments.
  const PathCase cases[] = {
      {"/", StaticKind::app_page, "index.html"},
      {"/dashboard", StaticKind::app_page, "index.html"},
      {"/admin/users/", StaticKind::app_page, "index.html"},
      {"/index.html", StaticKind::file, "index.html"},
      {"/assets/app-1a2b.js", StaticKind::file, "assets/app-1a2b.js"},
      {"//assets//app-1a2b.js", StaticKind::file, "assets/app-1a2b.js"},
      {"/icons/logo%2esvg", StaticKind::file, "icons/logo.svg"},
      {"/alias.js", StaticKind::file, "assets/app-1a2b.js"},
      {"/assets/missing.js", StaticKind::not_found, ""},
      {"/assets/new-screen", StaticKind::not_found, ""},
      {"/favicon.ico", StaticKind::not_found, ""},
      {"/.env", StaticKind::not_found, ""},
      // Climbing out, plainly, encoded, and mixed with separators.
      {"/../secret.txt", StaticKind::refused, ""},
      {"/assets/../../secret.txt", StaticKind::refused, ""},
      {"/%2e%2e/secret.txt", StaticKind::refused, ""},
      {"/..%2fsecret.txt", StaticKind::refused, ""},
      {"/assets/.%2e/index.html", StaticKind::refused, ""},
      {"/./index.html", StaticKind::refused, ""},
      {"/..\\secret.txt", StaticKind::refused, ""},
      {"/%5c..%5csecret.txt", StaticKind::refused, ""},
      {"/index.html%00.js", StaticKind::refused, ""},
      {"relative/index.html", StaticKind::refused, ""},
      // Double encoding stays a literal name, which does not exist.
      {"/%252e%252e/secret.txt", StaticKind::not_found, ""},
      // Links that lead out of the folder.
      {"/escape.txt", StaticKind::refused, ""},
      {"/assets/linked/data.js", StaticKind::refused, ""},
      // API prefixes are never files, even when a file of that name exists.
      {"/api/setup", StaticKind::not_ours, ""},
      {"/rest/v1/products", StaticKind::not_ours, ""},
      {"/realtime/v1/websocket", StaticKind::not_ours, ""},
      {"/health", StaticKind::not_ours, ""},
      {"/dev/mail", StaticKind::not_ours, ""},
      {"/apiary", StaticKind::app_page, "index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw_target);
    // The target is percent-decoded once before resolve, so "%2e%2e" arrives as "..". "%252e"
    // decodes only to the literal "%2e", a name that does not exist.
    const StaticTarget target = files.resolve(common::percent_decode(c.raw_target, false));
    EXPECT_EQ(target.kind, c.kind);
    if (c.kind == StaticKind::file || c.kind == StaticKind::app_page) {
      // The comparison uses the canonical path, so for alias.js the expected file is the bundle it
      // links to.
      EXPECT_EQ(target.file, fs::canonical(folder.dist() / c.file));
    }
  }
}

TEST(StaticFilesResolve, ContentTypesFollowTheExtension) {
  // Extensions are matched without regard to case ("JS"), and a name with no known extension falls
  // back to octet-stream.
  EXPECT_EQ(content_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("manifest.webmanifest"), "application/manifest+json; charset=utf-8");
  EXPECT_EQ(content_type_for("font.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("LICENSE"), "application/octet-stream");
}

class WebModeTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which start() reports back. The database URL points
  // at a port where nothing listens, since only web-mode paths are exercised.
  void SetUp() override {
    config::Config config;
    config.listen_port = 0;
    config.database_url = "postgresql://127.0.0.1:1/none";  // nothing here reaches the database
    config.jwt_secret = std::string(40, 'j');
    config.publishable_key = "sb_publishable_webmode";
    config.site_url = "http://localhost:5173";
    config.db_pool_size = 1;
    config.web_dist = folder_.dist();
    service_ = std::make_unique<CloudService>(config);
    port_ = service_->start(1).port();
  }

  // The service is stopped here, before the fixture's members, including the temporary folder, are
  // destroyed.
  void TearDown() override { service_.reset(); }

  // Sends the target exactly as given: clients would normalise "/../" away before sending.
  http::response<http::string_body> send(http::verb method, const std::string& target) {
    // Each call builds a fresh io_context and connection and sends an HTTP/1.1 request (version
    // 11).
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1");
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    if (method == http::verb::head) {
      http::response_parser<http::string_body> parser;
      // A HEAD answer carries Content-Length without a body, so skip tells the parser not to wait
      // for those bytes.
      parser.skip(true);
      http::read(stream, buffer, parser);
      return parser.release();
    }
    http::read(stream, buffer, response);
    return response;
  }

  DistFolder folder_;
  std::unique_ptr<CloudService> service_;
  unsigned short port_ = 0;
};

TEST_F(WebModeTest, AppPagesGetIndexAndBundlesAreCachedForLong) {
  for (const char* page : {"/", "/dashboard", "/auth/callback/"}) {
    SCOPED_TRACE(page);
    const auto response = send(http::verb::get, page);
    EXPECT_EQ(response.result_int(), 200u);
    EXPECT_EQ(response.body(), "<!doctype html><title>Korvani</title>");
    EXPECT_EQ(response[http::field::content_type], "text/html; charset=utf-8");
    // App pages must be revalidated, while the hashed bundle below may be cached for a year.
    EXPECT_EQ(response[http::field::cache_control], "no-cache");
  }
  const auto bundle = send(http::verb::get, "/assets/app-1a2b.js");
  EXPECT_EQ(bundle.result_int(), 200u);
  EXPECT_EQ(bundle.body(), "console.log('app')");
  EXPECT_EQ(bundle[http::field::content_type], "text/javascript; charset=utf-8");
  EXPECT_EQ(bundle[http::field::cache_control], "public, max-age=31536000, immutable");

  const auto head = send(http::verb::head, "/assets/app-1a2b.js");
  EXPECT_EQ(head.result_int(), 200u);
  // 18 is the length of "console.log('app')", the same as the GET body above.
  EXPECT_EQ(head[http::field::content_length], "18");
}

TEST_F(WebModeTest, HostilePathsAndOtherMethodsAreRefused) {
  // Over the socket, every refused path answers 400 and its body never contains the secret file's
  // text.
  for (const char* target :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/..%2f..%2fsecret.txt", "/escape.txt"}) {
    SCOPED_TRACE(target);
    const auto response = send(http::verb::get, target);
    EXPECT_EQ(response.result_int(), 400u);
    EXPECT_EQ(response.body().find("do not serve"), std::string::npos);
  }
  EXPECT_EQ(send(http::verb::get, "/assets/gone.js").result_int(), 404u);
  // A missing bundle answers 404, and a method other than GET or HEAD on an app route answers 405.
  EXPECT_EQ(send(http::verb::post, "/dashboard").result_int(), 405u);
}

TEST_F(WebModeTest, ApiPathsNeverFallBackToTheAppPage) {
  // API prefixes must never be answered with index.html, so neither a 200 status nor its title may
  // appear.
  for (const char* target : {"/api/nothing-here", "/dev/mail", "/rest/v1"}) {
    SCOPED_TRACE(target);
    const auto response = send(http::verb::get, target);
    EXPECT_NE(response.result_int(), 200u);
    EXPECT_EQ(response.body().find("<title>"), std::string::npos);
  }
}

}  // namespace
}  // namespace korvani::cloud::server
