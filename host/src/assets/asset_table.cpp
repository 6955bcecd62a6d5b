/*
 * Serves the embedded front end from a sorted, read-only table. serve turns a request path into a
 * key, resolves it with fallbacks through a binary search, decompresses the entry found with
 * Brotli, and labels it by the extension of the key that matched. A damaged entry is logged and
 * answered with a 500 plain-text body. A 404 can only happen when the table has no root page.
 */
#include "assets/asset_table.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "assets/brotli_decode.hpp"
#include "common/log.hpp"
#include "common/url.hpp"

namespace korvani::assets {
namespace {

constexpr std::string_view kRootPage = "/index.html";

// The request path as a table key: no query or fragment, no trailing "/", decoded, and absolute.
std::string request_key(std::string_view request_path) {
  // Everything from the first "?" or "#" onwards is cut; with neither, npos keeps the whole path,
  // so "/a/?x=1" becomes "/a/".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  // Only one slash goes, so "/a/" becomes "/a" while "//" becomes "/".
  if (path.ends_with('/')) path.remove_suffix(1);
  // A "%" that does not start a valid escape stays as it is, so a malformed path can only ever
  // miss the table, never fail the request.
  std::string key = common::percent_decode(path, false);
  // "", "/" and "?q" all end up empty here and map to the root page.
  if (key.empty()) return std::string(kRootPage);
  if (!key.starts_with('/')) key.insert(key.begin(), '/');
  return key;
}

const Asset* resolve(const AssetTable& table, const std::string& key) {
  // For "/inventory" the order is "/inventory", "/inventory.html", then "/inventory/index.html";
  // an exact file wins over a page of the same name.
  const std::array<std::string, 3> candidates = {key, key + ".html", key + "/index.html"};
  for (const std::string& candidate : candidates) {
    if (const Asset* asset = find(table, candidate)) return asset;
  }
  // This fallback is what lets client-side routes load the root page; nullptr results only when
  // the table lacks it.
  return find(table, kRootPage);
}

std::string_view extension_of(std::string_view key) {
  // With no "/", rfind gives npos and npos + 1 wraps to 0, so the whole key is the name; a dot in
  // a folder name is never taken as an extension.
  std::string_view name = key.substr(key.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  // The extension keeps its dot (".js"), and the comparison below is exact, so ".HTML" falls
  // through to application/octet-stream.
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

std::string content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".txt", "text/plain"},
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
  }};
  std::string_view extension = extension_of(key);
  for (const auto& [known, type] : kTypes) {
    if (known == extension) return std::string(type);
  }
  return "application/octet-stream";
}

Response plain_text(int status, std::string body) {
  return Response{status, "text/plain; charset=utf-8", std::move(body)};
}

}  // namespace

const Asset* find(const AssetTable& table, std::string_view key) {
  // lower_bound is only correct because entries are sorted by key with the same bytewise order
  // used in this comparison.
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                             [](const Asset& asset, std::string_view k) { return asset.key < k; });
  // lower_bound yields the first key not less than `key`, which may be a different key, so
  // equality is checked too.
  if (it == table.entries.end() || it->key != key) return nullptr;
  return &*it;
}

Response serve(const AssetTable& table, std::string_view request_path) {
  std::string key = request_key(request_path);
  const Asset* asset = resolve(table, key);
  if (asset == nullptr) return plain_text(404, "asset not found: " + key);
  try {
    // brotli_decode throws std::runtime_error on a damaged entry, which the handler below turns
    // into a 500.
    return Response{200, content_type_for(asset->key), brotli_decode(asset->data, asset->size)};
  } catch (const std::exception& e) {
    common::log::error("[assets] cannot serve " + std::string(asset->key) + ": " + e.what());
    return plain_text(500, "embedded file " + std::string(asset->key) + " is damaged: " + e.what());
  }
}

}  // namespace korvani::assets
