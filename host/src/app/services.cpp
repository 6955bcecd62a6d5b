/*
 * Registers each host service with one dispatcher, handing every registration function only the
 * part of the options it reads.
 */
#include "app/services.hpp"

#include "services/core/app_info_service.hpp"
#include "services/updater/updater_service.hpp"

namespace korvani::app {

// A second registration of a command name makes Dispatcher::add throw std::logic_error, which
// propagates out of this function.
void register_services(bridge::Dispatcher& dispatcher, const ServiceOptions& options) {
  opener::register_opener_service(dispatcher, options.launcher);
  sql::register_sql_service(dispatcher, options.config_dir);
  updater::register_updater_service(dispatcher, options.updater);
  process::register_process_service(dispatcher, options.process);
  core::register_app_info_service(dispatcher);
}

}  // namespace korvani::app
