#pragma once

#include <functional>
#include <string>

#include "bridge/dispatcher.hpp"

namespace korvani::opener {

// Hands an address to the desktop's default handler. Throws bridge::CommandError
// when no handler could take it.
using Launcher = std::function<void(const std::string& uri)>;

// Opens URIs with GIO's default handler for their scheme (no shell involved).
Launcher default_launcher();

// Registers "plugin:opener|open_url" (argument `url`: http, https, mailto or tel only)
// and "plugin:opener|reveal_item_in_dir" (argument `path`: an absolute path that
// exists; its containing folder is opened).
void register_opener_service(bridge::Dispatcher& dispatcher, Launcher launcher = default_launcher());

}  // namespace korvani::opener
