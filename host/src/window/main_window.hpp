#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "assets/asset_table.hpp"
#include "bridge/dispatcher.hpp"

namespace korvani::window {

struct WindowOptions {
  // Development builds load the front end from this address instead of the asset table.
  std::string dev_server_url;
  // Where the web view keeps local storage and caches; empty means app::data_dir().
  std::filesystem::path data_dir;
  // Test hook: when set, the window writes the page's `window.__korvaniProbe` here once it
  // reports `done: true`, then closes (exit code 0; 1 when it never does within 60 s).
  std::filesystem::path probe_file;
  // Test hook (KORVANI_WINDOW_PROBE_SCRIPT, only together with KORVANI_WINDOW_PROBE): a script
  // file run in the top frame at document start, after `start_script`, to drive the page.
  std::string probe_script;
  // Run in the top frame at document start, before any page script (the run-time settings).
  std::string start_script;

  // The build's development server address, KORVANI_WINDOW_PROBE and
  // KORVANI_WINDOW_PROBE_SCRIPT. Throws StartError when the probe script cannot be read.
  static WindowOptions from_environment();
};

// The window, the web view or the event loop could not be started. The message reads
// "running the application failed: <reason>".
class StartError : public std::runtime_error {
 public:
  explicit StartError(const std::string& reason);
};

// Opens the main window on the embedded front end (or the development server), with the
// command bridge to `dispatcher`, and runs the event loop until the window is closed.
// Returns the process exit code. Throws StartError when it cannot start.
int run_main_window(bridge::Dispatcher& dispatcher, const assets::AssetTable& assets,
                    const WindowOptions& options);

// Ends the event loop of the running main window; run_main_window then returns `exit_code`.
// Callable from any thread, e.g. by the process service's exit and restart commands.
void close_main_window(int exit_code);

}  // namespace korvani::window
