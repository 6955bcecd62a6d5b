/*
 * Keeps the set of command names a window may send. check refuses any name outside the set, and
 * for open_url also requires a string url that the opener's URL policy admits. main_window builds
 * the fixed set for the main window. A command absent from that list is refused even when a
 * service registers it.
 */
#include "bridge/permissions.hpp"

#include "services/opener/url_policy.hpp"

namespace korvani::bridge {

Permissions Permissions::main_window() {
  Permissions p;
  for (const char* cmd : {
           // application information
           "plugin:app|version",
           "plugin:app|name",
           "plugin:app|identifier",
           "plugin:app|bundle_type",
           // events
           "plugin:event|emit",
           "plugin:event|emit_to",
           "plugin:event|listen",
           "plugin:event|unlisten",
           // resources
           "plugin:resources|close",
           // local SQL
           "plugin:sql|load",
           "plugin:sql|execute",
           "plugin:sql|select",
           "plugin:sql|batch",
           "plugin:sql|close",
           // updater
           "plugin:updater|check",
           "plugin:updater|download",
           "plugin:updater|install",
           "plugin:updater|download_and_install",
           // process
           "plugin:process|exit",
           "plugin:process|restart",
           // opener
           "plugin:opener|open_url",
           "plugin:opener|reveal_item_in_dir",
       }) {
    // Inserting into a set makes a repeated name harmless.
    p.allow(cmd);
  }
  return p;
}

void Permissions::allow(std::string command) { allowed_.insert(std::move(command)); }

std::optional<std::string> Permissions::check(std::string_view command, const json& args) const {
  // The transparent std::less<> lets a string_view be looked up without building a std::string.
  if (!allowed_.contains(command)) {
    return "command " + std::string(command) + " is not allowed";
  }
  // open_url is the only command whose arguments are checked here. A missing or non-string url
  // gives "open_url needs a url", and a url the policy rejects is named in the refusal.
  if (command == "plugin:opener|open_url") {
    auto url = args.find("url");
    if (url == args.end() || !url->is_string()) return std::string("open_url needs a url");
    if (!opener::is_allowed_url(url->get<std::string>())) {
      return "opening " + url->get<std::string>() + " is not allowed";
    }
  }
  return std::nullopt;
}

}  // namespace korvani::bridge
