#pragma once

#include "bridge/dispatcher.hpp"

namespace korvani::core {

// Registers the application information commands: "plugin:app|version", "plugin:app|name",
// "plugin:app|identifier" and "plugin:app|bundle_type".
void register_app_info_service(bridge::Dispatcher& dispatcher);

}  // namespace korvani::core
