// Starts the main window the way korvani-desktop does, but on the test site: the real services
// and the real window, links recorded instead of handed to the desktop, and a few commands the
// test site uses to exercise the bridge.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>

#include "app/services.hpp"
#include "bridge/command_error.hpp"
#include "window/main_window.hpp"

namespace korvani::assets {
const AssetTable& window_fixture_assets();
}

namespace {

using korvani::json;
namespace bridge = korvani::bridge;

// Appends every address the page asks to open to $KORVANI_TEST_OPEN_LOG.
korvani::opener::Launcher recording_launcher() {
  return [](const std::string& url) {
    static std::mutex mutex;
    const char* log = std::getenv("KORVANI_TEST_OPEN_LOG");
    if (log == nullptr || *log == '\0')
      throw bridge::CommandError("opening links is off in this test program");
    std::lock_guard lock(mutex);
    std::ofstream(log, std::ios::app) << url << '\n';
  };
}

constexpr const char* kStream = "plugin:korvani-test|stream";
constexpr const char* kEcho = "plugin:korvani-test|echo";
constexpr const char* kSettings = "plugin:korvani-test|settings";

// "stream" sends {"n": 0..count-1} on channel `onEvent`, then its end marker; "echo" answers
// its `value` argument unchanged; "settings" passes the test's wishes to the page: where the
// stand-in for the cloud service listens ($KORVANI_TEST_CLOUD_URL) and whether to end the
// program through the process service ($KORVANI_TEST_EXIT_CODE).
void add_test_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.add(kStream, [](const json& args, bridge::CallContext& ctx) -> json {
    const auto count = args.value("count", 0);
    auto channel = ctx.channel(args, "onEvent");
    for (int n = 0; n < count; ++n) channel->send(json{{"n", n}});
    channel->end();
    return count;
  });
  dispatcher.add(kEcho,
                 [](const json& args, bridge::CallContext&) -> json { return args.value("value", json()); });
  dispatcher.add(kSettings, [](const json&, bridge::CallContext&) -> json {
    const char* cloud_url = std::getenv("KORVANI_TEST_CLOUD_URL");
    const char* exit_code = std::getenv("KORVANI_TEST_EXIT_CODE");
    return json{{"cloudUrl", cloud_url != nullptr ? json(cloud_url) : json()},
                {"exitCode", exit_code != nullptr ? json(std::atoi(exit_code)) : json()}};
  });
}

}  // namespace

int main() {
  auto permissions = bridge::Permissions::main_window();
  permissions.allow(kStream);
  permissions.allow(kEcho);
  permissions.allow(kSettings);
  bridge::Dispatcher dispatcher(std::move(permissions));

  korvani::app::ServiceOptions services;
  services.launcher = recording_launcher();
  services.process.exit = [](int code) { korvani::window::close_main_window(code); };
  services.process.restart = [] { korvani::window::close_main_window(0); };
  korvani::app::register_services(dispatcher, services);
  add_test_commands(dispatcher);

  try {
    return korvani::window::run_main_window(dispatcher, korvani::assets::window_fixture_assets(),
                                            korvani::window::WindowOptions::from_environment());
  } catch (const korvani::window::StartError& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
