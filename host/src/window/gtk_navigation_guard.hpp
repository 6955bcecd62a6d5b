#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "window/origin_policy.hpp"

namespace korvani::window {

// Keeps `view` on the program's own pages: loads of any other address into any frame are
// refused, and nothing opens a second window inside the program. A new window that a user
// asked for with a web, mail or telephone address goes to `open_outside` instead.
void guard_navigation(WebKitWebView* view, OriginPolicy policy,
                      std::function<void(const std::string& url)> open_outside);

}  // namespace korvani::window
