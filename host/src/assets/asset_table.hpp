#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace korvani::assets {

// One embedded file. `key` is its absolute path inside the front end ("/inventory/index.html");
// `data` holds `size` bytes of Brotli-compressed content.
struct Asset {
  std::string_view key;
  const unsigned char* data;
  std::size_t size;
};

// The embedded front end, generated at build time by korvani-embed-assets. Entries are sorted by
// key (bytewise), and the table never changes at run time. `script_hashes` lists the SHA-256 of
// every inline script of every page as "'sha256-<Base64>'", distinct and sorted, so a
// content-security policy can admit them.
struct AssetTable {
  std::span<const Asset> entries;
  std::span<const std::string_view> script_hashes;
};

// The entry whose key is exactly `key` (bytewise, embedded NULs included), or nullptr.
const Asset* find(const AssetTable& table, std::string_view key);

struct Response {
  int status;
  std::string content_type;
  std::string body;
};

// Answers a web-view request for an embedded file.
//
// `request_path` is the path part of the request URL, e.g. "/inventory/" or "/my%20file.txt".
// A query ("?...") or fragment ("#...") is ignored. One trailing "/" is removed, then the path is
// percent-decoded once; an empty path means "index.html", and a path without a leading "/" gets
// one, so "index.html" and "/index.html" name the same key. The lookup tries the path, then
// path + ".html", path + "/index.html", and finally "/index.html", so every route without a page
// of its own is answered with the root page. Paths are never normalised: "/a/../index.html" is
// just a key that does not exist, because the table is all there is to serve.
//
// Content type follows the extension of the key that was found. Status 404 ("asset not found: "
// + path) happens only when the table has no root page; 500 means a stored entry is corrupt.
// Error bodies are plain text.
Response serve(const AssetTable& table, std::string_view request_path);

}  // namespace korvani::assets
