/*
 * Runs the three update stages in order. check_for_update fetches and parses the feed and returns
 * a PendingUpdate only for a newer version. download_update fetches that platform's installer and
 * verifies its minisign signature. install_update saves the verified bytes and hands them to the
 * configured launcher. Each stage rereads the key and limits from UpdaterConfig, and a
 * VerifiedDownload keeps the PendingUpdate that supplies its URL and version.
 */
#include "services/updater/update_flow.hpp"

#include "app/paths.hpp"
#include "services/updater/minisign.hpp"
#include "services/updater/update_error.hpp"
#include "services/updater/version.hpp"

namespace korvani::updater {
namespace {

// Both the endpoint and the key must be set, and parsing throws on a malformed key.
PublicKey configured_key(const UpdaterConfig& config) {
  if (config.endpoint.empty() || config.pubkey.empty()) throw UpdateError("updater is not configured");
  return parse_public_key(config.pubkey);
}

std::filesystem::path updates_dir(const UpdaterConfig& config) {
  // An empty setting means the "updates" folder under the application data directory.
  return config.updates_dir.empty() ? app::data_dir() / "updates" : config.updates_dir;
}

}  // namespace

std::shared_ptr<PendingUpdate> check_for_update(const UpdaterConfig& config,
                                                std::optional<std::chrono::milliseconds> timeout) {
  // The result is discarded; the call makes a missing or malformed key fail before any network
  // traffic.
  configured_key(config);
  FetchLimits limits;
  limits.max_bytes = config.max_manifest_bytes;
  // A timeout from the caller replaces the configured manifest timeout for this check only.
  limits.total_timeout = timeout.value_or(config.manifest_timeout);
  const auto body = fetch(config.endpoint, "fetch the release feed", limits);

  auto manifest = parse_manifest(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  // When is_newer is false no update is offered and nullptr is returned, before any platform entry
  // is read.
  if (!is_newer(manifest.version, config.current_version)) return nullptr;

  auto update = std::make_shared<PendingUpdate>();
  // entry_for must run before manifest is moved on the next line; a feed without this platform
  // throws here.
  update->entry = manifest.entry_for(config.platform);
  update->manifest = std::move(manifest);
  update->current_version = config.current_version;
  return update;
}

std::shared_ptr<VerifiedDownload> download_update(const UpdaterConfig& config,
                                                  const std::shared_ptr<const PendingUpdate>& update,
                                                  FetchListener& progress) {
  const auto key = configured_key(config);
  // A malformed signature fails before any byte is fetched.
  const auto signature = parse_signature(update->entry.signature);

  FetchLimits limits;
  limits.max_bytes = config.max_download_bytes;
  // Only max_bytes is set, so the download has no total timeout and relies on the stall limit.
  auto bytes = fetch(update->entry.url, "download the update", limits, &progress);
  // The bytes are verified before a VerifiedDownload exists, so install_update only ever receives
  // signed data.
  verify(bytes, signature, key);

  auto download = std::make_shared<VerifiedDownload>();
  download->update = update;
  download->bytes = std::move(bytes);
  return download;
}

void install_update(const UpdaterConfig& config, const VerifiedDownload& download) {
  const auto& update = *download.update;
  const auto name = installer_file_name(update.entry.url, update.manifest.version);
  const auto program = write_installer(download.bytes, updates_dir(config), name);
  // The installer gets kPassiveArgument as its only argument.
  config.launch_installer({program, {kPassiveArgument}});
}

}  // namespace korvani::updater
