#pragma once

#include <webkit2/webkit2.h>

#include "assets/asset_table.hpp"

namespace korvani::window {

// Serves `assets` under the app scheme (korvani://app/...) in `context`. The scheme counts as a
// secure context, so the pages get WebCrypto, and admits cross-origin requests. `assets` must
// outlive the context.
void register_asset_scheme(WebKitWebContext* context, const assets::AssetTable& assets);

}  // namespace korvani::window
