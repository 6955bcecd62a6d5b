#pragma once

#include <filesystem>
#include <string_view>

#include "server/http_types.hpp"

namespace korvani::cloud::server {

// What a request path names inside the front end's folder.
enum class StaticKind {
  file,       // an existing file below the root
  app_page,   // a client route of the single-page app: answered with index.html
  not_found,  // looks like a file (has an extension, or lies under /assets/) but is missing
  refused,    // "..", ".", NUL or backslash segments, or a link that leads out of the root
  not_ours,   // below an API prefix: never answered with a file
};

struct StaticTarget {
  StaticKind kind = StaticKind::refused;
  std::filesystem::path file;  // set for `file` and `app_page`
};

// Serves the built front end (web mode): files by path, index.html for client routes.
// Paths arrive percent-decoded; every candidate is resolved through symbolic links and must
// stay inside the root.
class StaticFiles {
 public:
  // Throws std::filesystem::filesystem_error when the root does not exist.
  explicit StaticFiles(const std::filesystem::path& root);

  StaticTarget resolve(std::string_view decoded_path) const;

  // GET and HEAD only; no API key is needed.
  Response serve(const Request& request) const;

 private:
  bool inside_root(const std::filesystem::path& canonical) const;

  std::filesystem::path root_;  // canonical
  std::filesystem::path index_;
};

// The Content-Type for a file name ("application/octet-stream" when unknown).
std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace korvani::cloud::server
