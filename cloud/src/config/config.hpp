#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvani::cloud::config {

// A start-up setting that is missing or malformed; the message names the flag to fix.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Config {
  std::string listen_host = "127.0.0.1";
  unsigned short listen_port = 54321;  // 0 picks a free port
  std::string database_url;
  // A connection straight to PostgreSQL, for what a pooler in transaction mode cannot carry: the
  // change feed's LISTEN and the schema set-up's session lock. Defaults to database_url.
  std::string direct_database_url;
  std::string jwt_secret;
  std::string publishable_key;
  std::string site_url;    // where mail links send users
  std::string public_url;  // this service as browsers reach it; defaults to the listen address
  std::vector<std::string> redirect_urls;    // further addresses mail links may redirect to
  std::vector<std::string> allowed_origins;  // further browser origins allowed to call the API
  std::string smtp_url;
  std::string mail_from = "Korvani Trade <no-reply@korvani.local>";
  bool dev = false;
  std::string dev_secrets_file;
  std::filesystem::path migrations_dir;
  std::chrono::seconds jwt_expiry{3600};
  std::size_t db_pool_size = 10;
  std::size_t max_body_bytes = 8 * 1024 * 1024;
  std::chrono::seconds refresh_reuse_interval{10};
  std::size_t max_connections = 0;  // 0: derived from the open-file limit
  bool migrate_only = false;
  bool trust_forwarded_for = false;
  std::string setup_key;           // guards /api/setup; empty disables it
  std::filesystem::path web_dist;  // built front end served for other GET paths; empty: none
};

// Reads an environment variable; returns nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

struct CommandLine {
  Config config;
  bool show_help = false;
  bool show_version = false;
};

// Flags win over their environment variables, which win over defaults. Throws ConfigError.
CommandLine parse_command_line(const std::vector<std::string>& args, const EnvironmentLookup& environment);

// Fills in development secrets (generated, or kept in the dev secrets file) when `dev` is set,
// then refuses a configuration that cannot run safely. Throws ConfigError.
void finalize(Config& config);

// "http://HOST:PORT", with brackets around an IPv6 host.
std::string http_address(const std::string& host, unsigned short port);

// The text of --help: every flag with its environment variable.
std::string help_text();

// The process environment.
std::optional<std::string> process_environment(const std::string& name);

}  // namespace korvani::cloud::config
