#pragma once

#include <webkit2/webkit2.h>

#include "window/origin_policy.hpp"

namespace korvani::window {

// Keeps `view` on the program's own pages: loads of any other address into any frame are
// refused, and nothing opens a second window. Links meant for the system's browser go through
// the link-opening page script instead.
void guard_navigation(WebKitWebView* view, OriginPolicy policy);

}  // namespace korvani::window
