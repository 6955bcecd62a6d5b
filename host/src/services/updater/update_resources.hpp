#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/resource_table.hpp"
#include "services/updater/manifest.hpp"

namespace korvani::updater {

// A newer release found by a check, held for the page under a resource id.
struct PendingUpdate : bridge::Resource {
  Manifest manifest;
  PlatformEntry entry;
  std::string current_version;
};

// Installer bytes whose signature has been verified; nothing else is ever stored here.
struct VerifiedDownload : bridge::Resource {
  std::shared_ptr<const PendingUpdate> update;
  std::vector<unsigned char> bytes;
};

}  // namespace korvani::updater
