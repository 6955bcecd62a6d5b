#include <cstdlib>

#include "app/build_settings.hpp"
#include "window/main_window.hpp"

namespace korvani::window {

WindowOptions WindowOptions::from_environment() {
  WindowOptions options;
  options.dev_server_url = build::kDevServerUrl;
  if (const char* probe = std::getenv("KORVANI_WINDOW_PROBE"); probe && *probe) options.probe_file = probe;
  return options;
}

StartError::StartError(const std::string& reason)
    : std::runtime_error("running the application failed: " + reason) {}

}  // namespace korvani::window
