#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace korvani::app {

// Where the front end finds the cloud, decided when the program starts rather than when the
// front end was built, so one build can serve any cloud. Empty fields are unset; the front end
// then keeps the addresses it was built with.
struct RuntimeConfig {
  std::string cloud_url;        // the cloud project's address
  std::string publishable_key;  // the cloud project's publishable key
  std::string web_app_url;      // the hosted web app's base address

  bool empty() const { return cloud_url.empty() && publishable_key.empty() && web_app_url.empty(); }
};

// The file in the configuration folder that holds it:
// {"cloudUrl": "...", "publishableKey": "...", "webAppUrl": "..."}.
inline constexpr const char* kRuntimeConfigFile = "cloud.json";

// The environment variables that override the file, field by field.
inline constexpr const char* kCloudUrlVariable = "KORVANI_CLOUD_URL";
inline constexpr const char* kCloudKeyVariable = "KORVANI_CLOUD_KEY";
inline constexpr const char* kWebAppUrlVariable = "KORVANI_WEB_APP_URL";

// An environment lookup: the value, or nothing when unset or empty.
using EnvironmentFn = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_environment(const char* name);

// Whether `text` is an http(s) address with a host, free of blanks and control characters.
bool is_web_address(const std::string& text);

// Whether `text` looks like a publishable key: 16 to 512 characters of letters, digits, '_',
// '-' and '.'.
bool is_publishable_key(const std::string& text);

// Reads `<folder>/cloud.json` (a missing file is no error) and the environment, which wins
// field by field. A file that cannot be read or parsed, or a value that fails its check, is
// logged and left out; this never throws.
RuntimeConfig read_runtime_config(const std::filesystem::path& folder, const EnvironmentFn& environment);

// The statement that hands `config` to the page before any page script runs:
// window.__KORVANI_CONFIG__ as a frozen object of the set fields. Values are escaped so that
// no text can end the string or the script.
std::string runtime_config_script(const RuntimeConfig& config);

}  // namespace korvani::app
