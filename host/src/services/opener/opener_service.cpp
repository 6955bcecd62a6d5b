/*
 * Registers two commands that pass an address to a Launcher. open_url sends a URL only after
 * is_allowed_url accepts it. reveal_item_in_dir resolves an absolute path, takes its containing
 * folder and sends that folder's file URI from GIO. The default launcher asks GIO for the scheme's
 * default application, and every argument or launch failure surfaces as bridge::CommandError.
 */
#include "services/opener/opener_service.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "services/opener/url_policy.hpp"

namespace korvani::opener {
namespace {

// A missing key and a non-string value fail alike, e.g. {"url": 5} gives "argument url must be a
// string".
std::string string_argument(const json& args, const char* name) {
  auto value = args.find(name);
  if (value == args.end() || !value->is_string()) {
    throw bridge::CommandError(std::string("argument ") + name + " must be a string");
  }
  return value->get<std::string>();
}

std::string folder_uri(const std::filesystem::path& folder) {
  // The unique_ptrs free the GFile and the URI string even if building the returned std::string
  // throws.
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(folder.c_str()), g_object_unref);
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), g_free);
  return uri.get();
}

std::filesystem::path containing_folder(const std::string& path_text) {
  const std::filesystem::path path(path_text);
  if (path_text.empty() || !path.is_absolute()) {
    throw bridge::CommandError("reveal_item_in_dir needs an absolute path");
  }
  std::error_code ec;
  // canonical follows symbolic links and fails when the path does not exist, so only existing
  // items are revealed.
  const auto resolved = std::filesystem::canonical(path, ec);
  if (ec) throw bridge::CommandError("cannot reveal " + path_text + ": " + ec.message());
  // The root has no containing folder; show the root itself.
  return resolved.has_relative_path() ? resolved.parent_path() : resolved;
}

}  // namespace

Launcher default_launcher() {
  return [](const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      // The message is copied into a std::string before the GError that holds it is freed.
      std::string message = error != nullptr ? error->message : "no application is set up for it";
      if (error != nullptr) g_error_free(error);
      throw bridge::CommandError("could not open " + uri + ": " + message);
    }
  };
}

void register_opener_service(bridge::Dispatcher& dispatcher, Launcher launcher) {
  dispatcher.add("plugin:opener|open_url", [launcher](const json& args, bridge::CallContext&) -> json {
    const std::string url = string_argument(args, "url");
    // Checked here as well as in the permission set: the service must be safe whatever
    // permissions the dispatcher was built with.
    if (!is_allowed_url(url)) throw bridge::CommandError("opening " + url + " is not allowed");
    launcher(url);
    return nullptr;
  });
  dispatcher.add("plugin:opener|reveal_item_in_dir",
                 [launcher](const json& args, bridge::CallContext&) -> json {
                   launcher(folder_uri(containing_folder(string_argument(args, "path"))));
                   return nullptr;
                 });
}

}  // namespace korvani::opener
