#pragma once

#include "bridge/dispatcher.hpp"
#include "services/updater/updater_config.hpp"

namespace korvani::updater {

// Registers "plugin:updater|check", "plugin:updater|download", "plugin:updater|install"
// and "plugin:updater|download_and_install".
void register_updater_service(bridge::Dispatcher& dispatcher, UpdaterConfig config = {});

}  // namespace korvani::updater
