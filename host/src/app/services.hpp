#pragma once

#include "app/paths.hpp"
#include "bridge/dispatcher.hpp"
#include "services/opener/opener_service.hpp"
#include "services/process/process_service.hpp"
#include "services/sql/sql_service.hpp"
#include "services/updater/updater_config.hpp"

namespace korvani::app {

// How the services reach the outside world. The defaults are the real desktop;
// tests and the window replace single parts.
struct ServiceOptions {
  opener::Launcher launcher = opener::default_launcher();
  sql::ConfigDirFn config_dir = app::config_dir;
  updater::UpdaterConfig updater;
  process::ProcessControl process;
};

// Registers every service of the host: opener, sql, updater and process, in that
// order, then the application information commands.
void register_services(bridge::Dispatcher& dispatcher, const ServiceOptions& options);

}  // namespace korvani::app
