#pragma once

#include <webkit2/webkit2.h>

#include "window/origin_policy.hpp"

namespace korvani::window {

// Answers the permission requests of the pages in `view`: our own pages may use the camera
// (barcode scanning) and list media devices; everything else is denied.
void answer_permission_requests(WebKitWebView* view, OriginPolicy policy);

}  // namespace korvani::window
