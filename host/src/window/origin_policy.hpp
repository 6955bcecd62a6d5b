#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvani::window {

// The embedded front end is served under this scheme; the start page is the root route.
inline constexpr std::string_view kAppScheme = "korvani";
inline constexpr std::string_view kAppStartUrl = "korvani://app/";

// The origin of a hierarchical address: lower-case scheme and host, and the port with the
// scheme's default filled in (-1 when the scheme has none).
struct Origin {
  std::string scheme;
  std::string host;
  int port = -1;
  bool operator==(const Origin&) const = default;
};

// Nothing for addresses without an authority ("about:blank", "mailto:a@b") or malformed ones.
std::optional<Origin> origin_of(std::string_view uri);

// Which addresses count as the program's own pages: everything under the app scheme and, in
// development builds, the development server's origin.
class OriginPolicy {
 public:
  // `dev_server_url` is empty in release builds. Throws std::invalid_argument when it is not
  // an http(s) address.
  explicit OriginPolicy(std::string_view dev_server_url);

  // The address the window starts on.
  const std::string& start_url() const { return start_url_; }

  // Whether a page at `uri` may use the bridge.
  bool is_own_page(std::string_view uri) const;

  // Whether the web view may load `uri` into any of its frames. Besides our own pages this
  // admits only what inherits the origin of the page that opened it (about:blank, about:srcdoc,
  // blob: addresses of our own pages), so every frame that can reach the bridge is ours.
  bool may_load(std::string_view uri) const;

 private:
  std::string start_url_;
  std::optional<Origin> dev_origin_;
};

}  // namespace korvani::window
