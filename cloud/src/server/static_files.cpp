/*
 * Serves the built front end in two steps. resolve sorts a decoded path into a StaticKind, and
 * serve turns that kind into a response. resolve first sets aside API prefixes. It then splits the
 * path into segments, refusing ".", "..", NUL and backslash and hiding dot files, joins them onto
 * the canonical root, resolves links, and requires the result to stay inside the root. Existing
 * regular files are served. Missing paths that look like files get 404, and everything else gets
 * index.html. serve reads the whole file into memory and picks the content type and caching.
 */
#include "server/static_files.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "common/log.hpp"
#include "common/text.hpp"

namespace korvani::cloud::server {
namespace {

namespace fs = std::filesystem;

// Paths that belong to the service's APIs; a missing API route must not turn into the app page.
constexpr std::array<std::string_view, 6> kApiPrefixes = {"/auth/v1", "/rest/v1", "/realtime/v1",
                                                          "/api",     "/dev",     "/health"};

// Vite puts hashed bundles here, so a file under it never changes and a miss is a real miss.
constexpr std::string_view kAssetsPrefix = "/assets/";
// 31536000 seconds is 365 × 86400, one year.
constexpr const char* kImmutable = "public, max-age=31536000, immutable";

bool under_prefix(std::string_view path, std::string_view prefix) {
  // The character after the prefix must be '/' or the end, so "/api" matches "/api" and
  // "/api/keys" but not "/apiary".
  return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

bool is_api_path(std::string_view path) {
  return std::any_of(kApiPrefixes.begin(), kApiPrefixes.end(),
                     [&](std::string_view prefix) { return under_prefix(path, prefix); });
}

// The path's segments, or nothing when one of them could step outside the root or smuggle a
// separator the file system reads differently.
std::optional<std::vector<std::string>> safe_segments(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string> segments;
  std::size_t start = 1;
  // The <= lets the text after the last slash count as a segment. Tracing "/a//b/": the segments
  // are "a", "", "b", "", the empties are skipped, and the result is {"a","b"}. "/" alone yields
  // an empty list.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    if (segment == "." || segment == "..") return std::nullopt;
    if (segment.find('\0') != std::string_view::npos || segment.find('\\') != std::string_view::npos) {
      return std::nullopt;
    }
    segments.emplace_back(segment);
  }
  return segments;
}

// Dot files (.env, .git) are never part of a build; /.well-known is the one public exception.
bool names_hidden_file(const std::vector<std::string>& segments) {
  return std::any_of(segments.begin(), segments.end(), [](const std::string& segment) {
    // front() is safe because safe_segments never stores an empty segment.
    return segment.front() == '.' && segment != ".well-known";
  });
}

bool looks_like_file(const std::vector<std::string>& segments, std::string_view path) {
  if (path.starts_with(kAssetsPrefix)) return true;
  // Any dot in the last segment counts, so a missing "/users/jane.doe" becomes not_found rather
  // than the app page.
  return !segments.empty() && segments.back().find('.') != std::string::npos;
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  // Only bad() counts as a read failure.
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

Response text_response(int status, const char* text) {
  Response response;
  response.status = status;
  response.body = text;
  response.set_header("Content-Type", "text/plain; charset=utf-8");
  return response;
}

}  // namespace

std::string_view content_type_for(const fs::path& file) {
  static const std::vector<std::pair<std::string_view, std::string_view>> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".webmanifest", "application/manifest+json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
  };
  // Lower-cased so ".PNG" matches ".png". extension() of "archive.tar.gz" is ".gz", and a name
  // without a dot gives "", both falling to octet-stream.
  const std::string extension = common::ascii_lower(file.extension().string());
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

// index_ is not checked here; a missing index.html shows up later as the 500 from serve when
// read_file fails.
StaticFiles::StaticFiles(const fs::path& root) : root_(fs::canonical(root)), index_(root_ / "index.html") {}

bool StaticFiles::inside_root(const fs::path& canonical) const {
  // Compares whole path elements, not characters, so root "/srv/app" does not contain
  // "/srv/app2/x". The root is inside only when mismatch consumes all of root_.
  const auto [root_end, unused] =
      std::mismatch(root_.begin(), root_.end(), canonical.begin(), canonical.end());
  return root_end == root_.end();
}

StaticTarget StaticFiles::resolve(std::string_view decoded_path) const {
  if (is_api_path(decoded_path)) return {StaticKind::not_ours, {}};
  const auto segments = safe_segments(decoded_path);
  if (!segments) return {StaticKind::refused, {}};
  // "/" or "//" names no segment and gets the app page.
  if (segments->empty()) return {StaticKind::app_page, index_};
  if (names_hidden_file(*segments)) return {StaticKind::not_found, {}};

  fs::path candidate = root_;
  for (const auto& segment : *segments) candidate /= segment;
  std::error_code ec;
  // canonical fails for a missing path. ec is then set and the existence checks are skipped.
  const fs::path real = fs::canonical(candidate, ec);
  if (!ec) {
    // A link inside the folder may point anywhere; only what lies inside is served.
    if (!inside_root(real)) return {StaticKind::refused, {}};
    // An existing directory such as "/docs" is not a regular file and falls through to the app
    // page, since it has no dot.
    if (fs::is_regular_file(real, ec)) return {StaticKind::file, real};
  }
  if (looks_like_file(*segments, decoded_path)) return {StaticKind::not_found, {}};
  return {StaticKind::app_page, index_};
}

Response StaticFiles::serve(const Request& request) const {
  // Checked before the method, so a POST to an unknown API path gets this JSON 404 rather than
  // 405.
  if (is_api_path(request.path))
    return json_response(404, {{"message", "no Route matched with those values"}});
  if (request.method != "GET" && request.method != "HEAD") {
    Response response = text_response(405, "Method not allowed");
    response.set_header("Allow", "GET, HEAD");
    return response;
  }
  const StaticTarget target = resolve(request.path);
  if (target.kind == StaticKind::refused) return text_response(400, "Bad path");
  // This leaves not_found, plus not_ours, which the check above already stops from getting here.
  if (target.kind != StaticKind::file && target.kind != StaticKind::app_page) {
    return text_response(404, "Not found");
  }

  const auto content = read_file(target.file);
  if (!content) {
    common::log::error("cannot read " + target.file.string() + " for GET " + request.path);
    return text_response(500, "The file could not be read");
  }
  Response response;
  response.status = 200;
  response.body = *content;
  response.set_header("Content-Type", std::string(content_type_for(target.file)));
  response.set_header("X-Content-Type-Options", "nosniff");
  // Only real files under /assets/ are immutable. The app page is never immutable, and a miss
  // under /assets/ never reaches here.
  const bool immutable = target.kind == StaticKind::file && request.path.starts_with(kAssetsPrefix);
  // The app page names the current bundles, so browsers must ask again before reusing it.
  response.set_header("Cache-Control", immutable ? kImmutable : "no-cache");
  return response;
}

}  // namespace korvani::cloud::server
