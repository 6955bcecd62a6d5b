// korvani-cloud: the Korvani cloud service (auth and REST APIs over PostgreSQL).
#include <sodium.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <iostream>
#include <thread>

#include "common/log.hpp"
#include "config/config.hpp"
#include "db/bootstrap_sql.hpp"
#include "db/connection_pool.hpp"
#include "db/pg.hpp"
#include "db/schema_setup.hpp"
#include "server/cloud_service.hpp"

namespace cloud = korvani::cloud;

namespace {

void prepare_database(const cloud::config::Config& config) {
  // Loading the migrations first means a missing folder fails before any connection is made.
  const auto migrations = cloud::db::load_migrations(config.migrations_dir);
  // A connection of its own for setup, closed on both the success path and the failure path.
  PGconn* conn = cloud::db::connect(config.direct_database_url);
  try {
    const auto report = cloud::db::prepare_database(conn, cloud::db::bootstrap_sql_files(), migrations,
                                                    {.tolerate_changed_migrations = config.dev});
    korvani::common::log::info("database ready (" + std::to_string(migrations.size()) + " migrations, " +
                               std::to_string(report.applied.size()) + " applied now)");
  } catch (...) {
    PQfinish(conn);
    throw;
  }
  PQfinish(conn);
}

int serve(const cloud::config::Config& config) {
  cloud::server::CloudService service(config);
  const auto endpoint = service.start();

  boost::asio::io_context signal_io;
  boost::asio::signal_set signals(signal_io, SIGINT, SIGTERM);
  // The handler runs on signal_thread. It fires once, for the first SIGINT or SIGTERM, because
  // async_wait is not armed again.
  signals.async_wait([&](const boost::system::error_code&, int) {
    korvani::common::log::info("stopping");
    service.stop();
  });
  std::thread signal_thread([&] { signal_io.run(); });

  // Scripts and test harnesses wait for this line and read the port from it.
  const std::string address = cloud::config::http_address(endpoint.address().to_string(), endpoint.port());
  std::printf("korvani-cloud listening on %s\n", address.c_str());
  // Flushed at once, since stdout to a pipe is fully buffered and a reader would otherwise keep
  // waiting for the line.
  std::fflush(stdout);

  service.wait();
  // Stopping the io_context ends run() even when no signal arrived, so the join below does not
  // block.
  signal_io.stop();
  signal_thread.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // libsodium must be initialised before the checksum and the other libsodium calls run.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "korvani-cloud: libsodium failed to initialise\n");
    return 1;
  }
  cloud::config::CommandLine command_line;
  try {
    command_line = cloud::config::parse_command_line(std::vector<std::string>(argv + 1, argv + argc),
                                                     cloud::config::process_environment);
    if (command_line.show_help) {
      std::cout << cloud::config::help_text();
      return 0;
    }
    if (command_line.show_version) {
      std::cout << "korvani-cloud " << KORVANI_CLOUD_VERSION << "\n";
      return 0;
    }
    // Exit codes: 2 for command-line or configuration errors, 1 for start-up failures, 0 for help,
    // version and a migrate-only run.
    cloud::config::finalize(command_line.config);
  } catch (const cloud::config::ConfigError& e) {
    std::fprintf(stderr, "korvani-cloud: %s\n", e.what());
    return 2;
  }

  const auto& config = command_line.config;
  try {
    prepare_database(config);
    // A migrate-only configuration exits once the database is ready, without serving.
    if (config.migrate_only) return 0;
    return serve(config);
  } catch (const std::exception& e) {
    korvani::common::log::error(std::string("korvani-cloud cannot start: ") + e.what());
    return 1;
  }
}
