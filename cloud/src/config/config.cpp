#include "config/config.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "common/log.hpp"
#include "config/dev_secrets.hpp"

namespace korvani::cloud::config {
namespace {

constexpr std::size_t kMinJwtSecretLength = 32;
constexpr std::size_t kMinSetupKeyLength = 16;

struct Option {
  const char* flag;
  const char* env;         // nullptr when the flag has no environment variable
  const char* value_name;  // nullptr for switches
  const char* description;
  std::function<void(Config&, const std::string&)> apply;
};

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

std::uint64_t parse_number(const std::string& flag, const std::string& text, std::uint64_t min,
                           std::uint64_t max) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    throw ConfigError(flag + " expects a whole number from " + std::to_string(min) + " to " +
                      std::to_string(max) + ", got \"" + text + "\"");
  }
  return value;
}

bool parse_switch(const std::string& flag, const std::string& text) {
  if (text == "1" || text == "true" || text == "yes" || text == "on") return true;
  if (text.empty() || text == "0" || text == "false" || text == "no" || text == "off") return false;
  throw ConfigError(flag + " expects true or false, got \"" + text + "\"");
}

// "127.0.0.1:54321", "localhost:80", "[::1]:8080".
void apply_listen(Config& config, const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw ConfigError("--listen expects HOST:PORT, got \"" + text + "\"");
  }
  std::string host = text.substr(0, colon);
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  config.listen_host = host;
  config.listen_port =
      static_cast<unsigned short>(parse_number("--listen", text.substr(colon + 1), 0, 65535));
}

const std::vector<Option>& options() {
  static const std::vector<Option> table = {
      {"--listen", "KORVANI_CLOUD_LISTEN", "HOST:PORT",
       "address to listen on (default 127.0.0.1:54321; port 0 picks one)", apply_listen},
      {"--database-url", "KORVANI_CLOUD_DATABASE_URL", "URL", "PostgreSQL connection URL (required)",
       [](Config& c, const std::string& v) { c.database_url = v; }},
      {"--direct-database-url", "KORVANI_CLOUD_DIRECT_DATABASE_URL", "URL",
       "PostgreSQL URL that bypasses a connection pooler, for the change feed and schema set-up "
       "(default: --database-url)",
       [](Config& c, const std::string& v) { c.direct_database_url = v; }},
      {"--jwt-secret", "KORVANI_CLOUD_JWT_SECRET", "SECRET",
       "HS256 secret for access tokens, at least 32 characters (prefer the environment variable)",
       [](Config& c, const std::string& v) { c.jwt_secret = v; }},
      {"--publishable-key", "KORVANI_CLOUD_PUBLISHABLE_KEY", "KEY",
       "key every request must carry (apikey header or bearer); the front end's publishable key",
       [](Config& c, const std::string& v) { c.publishable_key = v; }},
      {"--site-url", "KORVANI_CLOUD_SITE_URL", "URL",
       "web app address that mail links send users to (default in --dev: http://localhost:5173)",
       [](Config& c, const std::string& v) { c.site_url = v; }},
      {"--public-url", "KORVANI_CLOUD_PUBLIC_URL", "URL",
       "this service's address as browsers reach it, used in mail links (default: http://HOST:PORT)",
       [](Config& c, const std::string& v) { c.public_url = v; }},
      {"--redirect-urls", "KORVANI_CLOUD_REDIRECT_URLS", "URL,...",
       "further addresses (and everything below them) that mail links may redirect to",
       [](Config& c, const std::string& v) { c.redirect_urls = split_list(v); }},
      {"--allowed-origins", "KORVANI_CLOUD_ALLOWED_ORIGINS", "ORIGIN,...",
       "further browser origins allowed to call the API (the site URL's origin always is)",
       [](Config& c, const std::string& v) { c.allowed_origins = split_list(v); }},
      {"--smtp-url", "KORVANI_CLOUD_SMTP_URL", "URL",
       "send mail through smtps://user:pass@host:465 or smtp://user:pass@host:587 (STARTTLS); "
       "without it mail is kept in the outbox table korvani_meta.mail_outbox",
       [](Config& c, const std::string& v) { c.smtp_url = v; }},
      {"--mail-from", "KORVANI_CLOUD_MAIL_FROM", "ADDRESS", "sender of outgoing mail",
       [](Config& c, const std::string& v) { c.mail_from = v; }},
      {"--dev", "KORVANI_CLOUD_DEV", nullptr,
       "development mode: generated secrets allowed, mail readable at GET /dev/mail, loopback origins "
       "allowed, no per-address limits on sign-up and recovery (everything comes from one address)",
       [](Config& c, const std::string& v) { c.dev = parse_switch("--dev", v); }},
      {"--dev-secrets-file", "KORVANI_CLOUD_DEV_SECRETS_FILE", "FILE",
       "with --dev: read the JWT secret and publishable key from FILE, or generate them and write FILE",
       [](Config& c, const std::string& v) { c.dev_secrets_file = v; }},
      {"--migrations-dir", "KORVANI_CLOUD_MIGRATIONS_DIR", "DIR",
       "folder of the *.sql migrations applied at start (default: ../share/korvani-cloud/migrations "
       "from the program's folder)",
       [](Config& c, const std::string& v) { c.migrations_dir = v; }},
      {"--jwt-expiry", "KORVANI_CLOUD_JWT_EXPIRY", "SECONDS", "lifetime of access tokens (default 3600)",
       [](Config& c, const std::string& v) {
         c.jwt_expiry = std::chrono::seconds(parse_number("--jwt-expiry", v, 30, 7 * 24 * 3600));
       }},
      {"--db-pool-size", "KORVANI_CLOUD_DB_POOL_SIZE", "N", "database connections (default 10)",
       [](Config& c, const std::string& v) { c.db_pool_size = parse_number("--db-pool-size", v, 1, 500); }},
      {"--max-body-bytes", "KORVANI_CLOUD_MAX_BODY_BYTES", "N",
       "largest request body accepted (default 8 MiB)",
       [](Config& c, const std::string& v) {
         c.max_body_bytes = parse_number("--max-body-bytes", v, 1024, 1024ull * 1024 * 1024);
       }},
      {"--refresh-reuse-interval", "KORVANI_CLOUD_REFRESH_REUSE_INTERVAL", "SECONDS",
       "a refresh token used again within this time of its first use (a retry whose answer was lost) "
       "gets the same new tokens; later reuse ends the session (default 10)",
       [](Config& c, const std::string& v) {
         c.refresh_reuse_interval = std::chrono::seconds(parse_number("--refresh-reuse-interval", v, 0, 300));
       }},
      {"--max-connections", "KORVANI_CLOUD_MAX_CONNECTIONS", "N",
       "open client connections at most (default: the open-file limit less what the database and "
       "files need); idle ones are closed first to make room",
       [](Config& c, const std::string& v) {
         c.max_connections = parse_number("--max-connections", v, 16, 1000000);
       }},
      {"--trust-forwarded-for", "KORVANI_CLOUD_TRUST_FORWARDED_FOR", nullptr,
       "behind a reverse proxy: take the client address (for sign-in throttling) from the last "
       "X-Forwarded-For entry",
       [](Config& c, const std::string& v) {
         c.trust_forwarded_for = parse_switch("--trust-forwarded-for", v);
       }},
      {"--setup-key", "KORVANI_CLOUD_SETUP_KEY", "KEY",
       "key the operator types to create the first System Admin at /api/setup, at least 16 characters "
       "(prefer the environment variable); without it set-up is disabled",
       [](Config& c, const std::string& v) { c.setup_key = v; }},
      {"--web-dist", "KORVANI_CLOUD_WEB_DIST", "DIR",
       "serve the built front end (web/dist) from DIR for every GET outside the API routes",
       [](Config& c, const std::string& v) { c.web_dist = v; }},
      {"--migrate-only", nullptr, nullptr, "prepare the database (platform schema and migrations), then exit",
       [](Config& c, const std::string&) { c.migrate_only = true; }},
  };
  return table;
}

const Option* find_option(const std::string& flag) {
  for (const auto& option : options()) {
    if (flag == option.flag) return &option;
  }
  return nullptr;
}

void require_web_address(const std::string& flag, const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    throw ConfigError(flag + " must be an http:// or https:// address, got \"" + url + "\"");
  }
}

std::string strip_trailing_slashes(std::string url) {
  while (url.size() > 1 && url.back() == '/') url.pop_back();
  return url;
}

void apply_dev_secrets(Config& config) {
  DevSecrets secrets;
  const bool from_file = !config.dev_secrets_file.empty() && std::filesystem::exists(config.dev_secrets_file);
  if (from_file) {
    secrets = read_dev_secrets(config.dev_secrets_file);
  } else {
    secrets = generate_dev_secrets();
  }
  const bool generated_any = config.jwt_secret.empty() || config.publishable_key.empty();
  if (config.jwt_secret.empty()) config.jwt_secret = secrets.jwt_secret;
  if (config.publishable_key.empty()) config.publishable_key = secrets.publishable_key;
  if (!config.dev_secrets_file.empty() && !from_file) {
    write_dev_secrets(config.dev_secrets_file, DevSecrets{config.jwt_secret, config.publishable_key});
    common::log::info("development secrets written to " + config.dev_secrets_file);
  } else if (generated_any && !from_file) {
    common::log::warn(
        "using generated development secrets; they change on every start (pass --dev-secrets-file to keep "
        "them)");
  }
}

void require(bool present, const char* flag, const char* env) {
  if (!present) {
    throw ConfigError(std::string("missing ") + flag + " (or " + env +
                      "); pass --dev for a development setup with generated secrets");
  }
}

// The migrations installed beside the program: <prefix>/share/korvani-cloud/migrations for
// <prefix>/bin/korvani-cloud. The build folder links share/korvani-cloud/migrations to the
// sources, so a built program finds them the same way.
std::filesystem::path default_migrations_dir() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    common::log::warn("the program's own path is unknown (" + error.message() + "); pass --migrations-dir");
    return {};
  }
  return program.parent_path().parent_path() / "share" / "korvani-cloud" / "migrations";
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, const EnvironmentLookup& environment) {
  CommandLine result;
  result.config.migrations_dir = default_migrations_dir();
  for (const auto& option : options()) {
    if (option.env == nullptr) continue;
    if (const auto value = environment(option.env); value && !value->empty())
      option.apply(result.config, *value);
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      result.show_help = true;
      continue;
    }
    if (arg == "--version") {
      result.show_version = true;
      continue;
    }
    const std::size_t eq = arg.find('=');
    const std::string flag = arg.substr(0, eq);
    const Option* option = find_option(flag);
    if (option == nullptr) throw ConfigError("unknown option " + flag + " (see --help)");
    if (option->value_name == nullptr) {
      option->apply(result.config, eq == std::string::npos ? "true" : arg.substr(eq + 1));
    } else if (eq != std::string::npos) {
      option->apply(result.config, arg.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      option->apply(result.config, args[++i]);
    } else {
      throw ConfigError(flag + " needs a value " + option->value_name);
    }
  }
  return result;
}

void finalize(Config& config) {
  require(!config.database_url.empty(), "--database-url", "KORVANI_CLOUD_DATABASE_URL");
  if (config.direct_database_url.empty()) config.direct_database_url = config.database_url;
  if (config.dev) {
    apply_dev_secrets(config);
    if (config.site_url.empty()) config.site_url = "http://localhost:5173";
  }
  require(!config.jwt_secret.empty(), "--jwt-secret", "KORVANI_CLOUD_JWT_SECRET");
  require(!config.publishable_key.empty(), "--publishable-key", "KORVANI_CLOUD_PUBLISHABLE_KEY");
  require(!config.site_url.empty(), "--site-url", "KORVANI_CLOUD_SITE_URL");
  if (config.jwt_secret.size() < kMinJwtSecretLength) {
    throw ConfigError("--jwt-secret must be at least " + std::to_string(kMinJwtSecretLength) +
                      " characters long");
  }
  if (std::any_of(config.publishable_key.begin(), config.publishable_key.end(),
                  [](unsigned char c) { return c <= ' ' || c >= 0x7F; })) {
    throw ConfigError("--publishable-key must be printable ASCII without blanks");
  }
  require_web_address("--site-url", config.site_url);
  config.site_url = strip_trailing_slashes(config.site_url);
  // With port 0 the address is only known once bound; the service fills it in then.
  if (config.public_url.empty() && config.listen_port != 0) {
    config.public_url = http_address(config.listen_host, config.listen_port);
  }
  if (!config.public_url.empty()) {
    require_web_address("--public-url", config.public_url);
    config.public_url = strip_trailing_slashes(config.public_url);
  }
  for (const auto& url : config.redirect_urls) require_web_address("--redirect-urls", url);
  if (!config.setup_key.empty() && config.setup_key.size() < kMinSetupKeyLength) {
    throw ConfigError("--setup-key must be at least " + std::to_string(kMinSetupKeyLength) +
                      " characters long");
  }
  if (!config.web_dist.empty() && !std::filesystem::is_regular_file(config.web_dist / "index.html")) {
    throw ConfigError("--web-dist must be a folder with an index.html, got \"" + config.web_dist.string() +
                      "\"");
  }
}

std::string http_address(const std::string& host, unsigned short port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string help_text() {
  std::ostringstream out;
  out << "Usage: korvani-cloud [options]\n\n"
         "Korvani cloud service: the Supabase-compatible auth and REST APIs over PostgreSQL.\n"
         "Every option can also be given through the environment variable shown; a flag wins.\n"
         "Without --dev the service refuses to start unless --jwt-secret, --publishable-key and\n"
         "--site-url are set. Prefer environment variables for secrets: flags show up in ps.\n\n";
  for (const auto& option : options()) {
    std::string left = std::string("  ") + option.flag;
    if (option.value_name != nullptr) left += std::string(" ") + option.value_name;
    out << left << "\n      " << option.description;
    if (option.env != nullptr) out << "\n      env: " << option.env;
    out << "\n";
  }
  out << "  --version\n      print the version\n  --help\n      print this text\n";
  return out.str();
}

std::optional<std::string> process_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace korvani::cloud::config
