#pragma once

#include <boost/utility/string_view.hpp>
#include <string_view>

namespace korvani::serve {

// Beast hands out Boost's string_view; the checks work on the standard one.
inline std::string_view std_view(boost::string_view text) { return {text.data(), text.size()}; }

// True when `authorization` is "Bearer <token>" with exactly this token. The
// comparison takes the same time wherever the first difference is.
bool bearer_token_matches(std::string_view authorization, std::string_view token);

// True for http://localhost, http://127.0.0.1 and http://[::1], with or without a
// port: the development pages that may call the bridge from a browser.
bool is_loopback_origin(std::string_view origin);

}  // namespace korvani::serve
