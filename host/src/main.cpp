// korvani-desktop: the Korvani Trade window, or with --serve-bridge the same command
// bridge over loopback HTTP for development and tests.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "app/big_stack.hpp"
#include "app/command_line.hpp"
#include "app/identity.hpp"
#include "app/paths.hpp"
#include "app/runtime_config.hpp"
#include "app/services.hpp"
#include "assets/asset_table.hpp"
#include "bridge/dispatcher.hpp"
#include "common/log.hpp"
#include "serve/run_bridge_server.hpp"
#if KORVANI_WITH_WINDOW
#include "window/main_window.hpp"
#endif

namespace korvani::assets {
const AssetTable& web_assets();  // generated from the built front end
}

namespace {

using namespace korvani;

constexpr std::size_t kContextStackBytes = std::size_t{8} << 20;

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << "korvani-desktop: " << message << '\n';
  std::exit(1);
}

// The dispatcher with every service registered, built on a thread with a large stack.
std::unique_ptr<bridge::Dispatcher> build_context(const app::ServiceOptions& options) {
  std::unique_ptr<bridge::Dispatcher> dispatcher;
  try {
    const bool ran = app::run_on_big_stack(kContextStackBytes, [&] {
      dispatcher = std::make_unique<bridge::Dispatcher>(bridge::Permissions::main_window());
      app::register_services(*dispatcher, options);
    });
    if (!ran) fatal("unable to create thread with 8MiB stack");
  } catch (const std::exception& e) {
    fatal(std::string("creating the application context failed: ") + e.what());
  }
  return dispatcher;
}

std::string environment_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::move(fallback);
}

// The bridge server is for development and tests, which point the updater at a local
// release feed and its own signing key; the window always keeps the built-in feed.
app::ServiceOptions bridge_server_options() {
  app::ServiceOptions options;
  options.updater.endpoint = environment_or("KORVANI_UPDATE_ENDPOINT", options.updater.endpoint);
  options.updater.pubkey = environment_or("KORVANI_UPDATE_PUBKEY", options.updater.pubkey);
  return options;
}

int serve_bridge(const std::string& address) {
  const char* token = std::getenv("KORVANI_BRIDGE_TOKEN");
  auto dispatcher = build_context(bridge_server_options());
  return serve::run_bridge_server(*dispatcher, address, token ? token : "");
}

#if KORVANI_WITH_WINDOW
// The cloud settings for the page; without a configuration folder, the environment's alone.
std::string runtime_config_script() {
  std::filesystem::path folder;
  try {
    folder = app::config_dir();
  } catch (const std::exception& e) {
    common::log::warn(std::string("[config] ") + e.what());
  }
  return app::runtime_config_script(app::read_runtime_config(folder, app::process_environment));
}
#endif

int open_window() {
#if KORVANI_WITH_WINDOW
  // The window leaves its event loop before the process ends or restarts itself.
  static std::atomic<bool> restart_requested{false};
  app::ServiceOptions options;
  options.process.exit = [](int code) { window::close_main_window(code); };
  options.process.restart = [] {
    restart_requested = true;
    window::close_main_window(0);
  };
  auto dispatcher = build_context(options);

  int code = 0;
  try {
    auto window_options = window::WindowOptions::from_environment();
    window_options.start_script = runtime_config_script();
    code = window::run_main_window(*dispatcher, assets::web_assets(), window_options);
  } catch (const window::StartError& e) {
    fatal(e.what());
  }
  dispatcher.reset();  // lets commands in flight finish before the process goes
  if (restart_requested) process::reexecute_self(process::own_arguments());
  return code;
#else
  fatal("running the application failed: this build has no window; use --serve-bridge");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = app::parse_command_line(argc, argv);
  if (auto* error = std::get_if<app::CommandLineError>(&parsed)) {
    std::cerr << "korvani-desktop: " << error->message << "\n\n" << app::kUsage;
    return 2;
  }
  const auto& command_line = std::get<app::CommandLine>(parsed);
  switch (command_line.mode) {
    case app::CommandLine::Mode::kHelp:
      std::cout << app::kUsage;
      return 0;
    case app::CommandLine::Mode::kVersion:
      std::cout << app::kProductName << ' ' << app::kVersion << '\n';
      return 0;
    case app::CommandLine::Mode::kServeBridge:
      return serve_bridge(command_line.bridge_address);
    case app::CommandLine::Mode::kWindow:
      break;
  }
  return open_window();
}
