#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvani::cloud::auth {

// Where mail links may send a browser after verification: the site URL and the further
// configured addresses, each with everything below its path. Anything else falls back to the
// site URL, so a crafted link cannot carry a fresh session to a foreign page.
class RedirectPolicy {
 public:
  RedirectPolicy(std::string site_url, std::vector<std::string> allowed);

  const std::string& site_url() const { return site_url_; }

  // `requested` when it is allowed, else the site URL.
  std::string resolve(std::string_view requested) const;
  bool allows(std::string_view url) const;

 private:
  struct Base {
    std::string scheme, host, port, path;
  };
  std::string site_url_;
  std::vector<Base> bases_;
};

// `url` with its fragment replaced by the encoded parameters ("#a=1&b=2").
std::string with_fragment(std::string_view url,
                          const std::vector<std::pair<std::string, std::string>>& params);

// `url` with one query parameter added (before any fragment, which is dropped).
std::string with_query_param(std::string_view url, const std::string& name, const std::string& value);

}  // namespace korvani::cloud::auth
