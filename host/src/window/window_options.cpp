/*
 * Builds the window options from the build settings and the environment. The development server
 * address always comes from the build, and the probe file from KORVANI_WINDOW_PROBE when it is set
 * and not empty. The probe script is read only when a probe file is set too.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/build_settings.hpp"
#include "window/main_window.hpp"

namespace korvani::window {

WindowOptions WindowOptions::from_environment() {
  WindowOptions options;
  options.dev_server_url = build::kDevServerUrl;
  if (const char* probe = std::getenv("KORVANI_WINDOW_PROBE"); probe && *probe) options.probe_file = probe;
  const char* script = std::getenv("KORVANI_WINDOW_PROBE_SCRIPT");
  if (!options.probe_file.empty() && script && *script) {
    std::ifstream in(script, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) throw StartError(std::string("cannot read the probe script ") + script);
    options.probe_script = text.str();
  }
  return options;
}

StartError::StartError(const std::string& reason)
    : std::runtime_error("running the application failed: " + reason) {}

}  // namespace korvani::window
