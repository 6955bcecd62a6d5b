#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/identity.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/platform.hpp"

namespace korvani::updater {

struct UpdaterConfig {
  // Address of the release feed's manifest; empty leaves the updater unconfigured.
  std::string endpoint = build::kUpdateEndpoint;
  // Base64 of the feed's minisign public-key file; empty leaves the updater unconfigured.
  std::string pubkey = build::kUpdatePubkey;
  std::string current_version = app::kVersion;
  std::string platform = kPlatformKey;
  InstallerLauncher launch_installer = spawn_detached;
  // Where verified installers are saved; empty means app::data_dir() / "updates".
  std::filesystem::path updates_dir;
  std::uint64_t max_download_bytes = std::uint64_t{1} << 30;
  std::uint64_t max_manifest_bytes = std::uint64_t{1} << 20;
  std::chrono::milliseconds manifest_timeout{60'000};
};

}  // namespace korvani::updater
