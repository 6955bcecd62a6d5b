#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "services/updater/http_fetch.hpp"
#include "services/updater/update_resources.hpp"
#include "services/updater/updater_config.hpp"

namespace korvani::updater {

// Fetches the release feed; a PendingUpdate when it offers a version newer than the
// running one, nothing otherwise. Throws UpdateError ("updater is not configured",
// feed, network and version errors).
std::shared_ptr<PendingUpdate> check_for_update(
    const UpdaterConfig& config, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Downloads the update's installer and verifies its signature with the configured
// key. Returns only verified bytes; throws UpdateError otherwise.
std::shared_ptr<VerifiedDownload> download_update(const UpdaterConfig& config,
                                                  const std::shared_ptr<const PendingUpdate>& update,
                                                  FetchListener& progress);

// Saves the verified installer in the updates folder and hands it to the launcher
// in passive mode.
void install_update(const UpdaterConfig& config, const VerifiedDownload& download);

}  // namespace korvani::updater
