/*
 * Exposes the updater flow to the page as four bridge commands that share one immutable config. A
 * check stores the PendingUpdate it finds in the call's resource table and returns its id with a
 * description. Download takes that id, streams progress over a page channel and stores the
 * VerifiedDownload under a new id. Install takes both ids, checks that they belong together,
 * installs, then closes the bytes resource. download_and_install runs download and install in one
 * call, so its bytes are never stored in the table.
 */
#include "services/updater/updater_service.hpp"

#include <memory>
#include <optional>

#include "services/updater/update_error.hpp"
#include "services/updater/update_flow.hpp"

namespace korvani::updater {
namespace {

using bridge::CallContext;
using bridge::CommandError;

// Only unsigned JSON numbers up to UINT32_MAX pass, so -1, 1.5, "3" or 4294967296 are refused
// before any resource lookup.
std::uint32_t rid_argument(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) {
    throw CommandError(std::string(name) + " must be a resource id");
  }
  return it->get<std::uint32_t>();
}

// The check's optional `timeout` in milliseconds.
std::optional<std::chrono::milliseconds> timeout_argument(const json& args) {
  auto it = args.find("timeout");
  if (it == args.end() || it->is_null()) return std::nullopt;
  // Zero and anything above 86,400,000 ms (one day) are refused; a missing or null value passes
  // nullopt on to check_for_update.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0 || it->get<std::uint64_t>() > 86'400'000) {
    throw CommandError("timeout must be a positive number of milliseconds");
  }
  return std::chrono::milliseconds(it->get<std::uint64_t>());
}

// Forwards download progress to the page as Started / Progress / Finished events.
class ChannelProgress : public FetchListener {
 public:
  explicit ChannelProgress(std::shared_ptr<bridge::Channel> channel) : channel_(std::move(channel)) {}
  // The page's stream closes however the command ends.
  ~ChannelProgress() override { channel_->end(); }
  ChannelProgress(const ChannelProgress&) = delete;
  ChannelProgress& operator=(const ChannelProgress&) = delete;

  void started(std::optional<std::uint64_t> length) override {
    // contentLength is null when the fetch reports no length.
    channel_->send(
        {{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
  }
  void received(std::size_t bytes) override {
    channel_->send({{"event", "Progress"}, {"data", {{"chunkLength", bytes}}}});
  }
  // Not part of FetchListener, so Finished goes out only when download_with_events reaches it
  // after a successful download; on a throw the page sees just the end marker from the destructor.
  void finished() { channel_->send({{"event", "Finished"}}); }

 private:
  std::shared_ptr<bridge::Channel> channel_;
};

// Builds the object the page receives from check; date is null when the manifest has no pub_date.
json describe(std::uint32_t rid, const PendingUpdate& update) {
  const auto& m = update.manifest;
  return {{"rid", rid},           {"currentVersion", update.current_version},
          {"version", m.version}, {"date", m.pub_date ? json(*m.pub_date) : json(nullptr)},
          {"body", m.notes},      {"rawJson", m.raw}};
}

std::shared_ptr<VerifiedDownload> download_with_events(const UpdaterConfig& config, const json& args,
                                                       CallContext& ctx) {
  // The channel is taken before the rid is read, so a bad rid or a failed lookup still ends the
  // page's stream through the destructor.
  ChannelProgress progress(ctx.channel(args, "onEvent"));
  auto update = ctx.resources().get<PendingUpdate>(rid_argument(args, "rid"));
  auto download = download_update(config, update, progress);
  progress.finished();
  return download;
}

}  // namespace

void register_updater_service(bridge::Dispatcher& dispatcher, UpdaterConfig config) {
  // The config moves into a shared const object; each handler captures the pointer, so the config
  // outlives this call for as long as the handlers do.
  auto cfg = std::make_shared<const UpdaterConfig>(std::move(config));

  dispatcher.add("plugin:updater|check", [cfg](const json& args, CallContext& ctx) -> json {
    auto update = check_for_update(*cfg, timeout_argument(args));
    // No newer version: the page gets null and nothing is stored.
    if (!update) return nullptr;
    const auto rid = ctx.resources().add(update);
    return describe(rid, *update);
  });

  dispatcher.add("plugin:updater|download", [cfg](const json& args, CallContext& ctx) -> json {
    auto download = download_with_events(*cfg, args, ctx);
    // The page needs this id, together with the update's id, for the install command.
    return {{"rid", ctx.resources().add(std::move(download))}};
  });

  dispatcher.add("plugin:updater|install", [cfg](const json& args, CallContext& ctx) -> json {
    auto update = ctx.resources().get<PendingUpdate>(rid_argument(args, "updateRid"));
    const auto bytes_rid = rid_argument(args, "bytesRid");
    auto download = ctx.resources().get<VerifiedDownload>(bytes_rid);
    // Shared pointers are compared, so the download must come from this very PendingUpdate object;
    // bytes from an earlier check are refused even when they name the same release.
    if (download->update != update) throw CommandError("the downloaded installer belongs to another update");
    install_update(*cfg, *download);
    // The bytes are on disk now; holding them in memory serves nothing.
    ctx.resources().close(bytes_rid);
    return nullptr;
  });

  dispatcher.add("plugin:updater|download_and_install", [cfg](const json& args, CallContext& ctx) -> json {
    // These bytes go out of scope when the handler returns.
    auto download = download_with_events(*cfg, args, ctx);
    install_update(*cfg, *download);
    return nullptr;
  });
}

}  // namespace korvani::updater
