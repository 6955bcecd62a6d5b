#pragma once

#include <filesystem>

namespace korvani::app {

// Per-user configuration folder (the local database lives here):
// $KORVANI_CONFIG_DIR, else $XDG_CONFIG_HOME/<identifier>, else ~/.config/<identifier>.
std::filesystem::path config_dir();

// Per-user data folder where the web view keeps local storage and caches:
// $KORVANI_DATA_DIR, else $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
std::filesystem::path data_dir();

}  // namespace korvani::app
