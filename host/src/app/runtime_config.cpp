/*
 * Builds the cloud settings from the configuration file and the environment, then renders them as
 * a page script. read_runtime_config reads the file into a JSON object. For each kFields entry,
 * pick takes the environment value or else the file value, checks it, and stores it through a
 * member pointer, and runtime_config_script walks the same table back out. A failure leaves a
 * field empty and logs a warning instead of throwing.
 */
#include "app/runtime_config.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "bridge/json.hpp"
#include "common/log.hpp"
#include "common/text.hpp"

namespace korvani::app {
namespace {

constexpr std::size_t kMaxAddressLength = 2048;
constexpr std::size_t kMinKeyLength = 16;
constexpr std::size_t kMaxKeyLength = 512;
// Larger than any sensible configuration; a bigger file is not read into memory.
constexpr std::uintmax_t kMaxFileBytes = 64 * 1024;

void warn(const std::string& message) { common::log::warn("[config] " + message); }

bool is_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// The fields of the file's JSON object; nothing when the file is absent or unusable.
json read_file(const std::filesystem::path& file) {
  std::error_code error;
  // A missing file is normal. An error from exists also lands here and is treated as absent.
  if (!std::filesystem::exists(file, error)) return json::object();
  const auto size = std::filesystem::file_size(file, error);
  // 64 * 1024 = 65536 bytes, so a file of 65537 bytes is refused before it is read.
  if (error || size > kMaxFileBytes) {
    warn(file.string() + " is not a readable file of at most 64 KiB; it is ignored");
    return json::object();
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    warn(file.string() + " could not be read; it is ignored");
    return json::object();
  }
  // With allow_exceptions false, bad JSON yields a discarded value instead of throwing, and that
  // value then fails the is_object test.
  json parsed = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) {
    warn(file.string() + " does not hold a JSON object; it is ignored");
    return json::object();
  }
  return parsed;
}

struct Field {
  const char* file_key;
  const char* variable;
  bool (*valid)(const std::string&);
  // A member pointer into RuntimeConfig, so one table drives both reading and printing.
  std::string RuntimeConfig::*target;
};

constexpr Field kFields[] = {
    {"cloudUrl", kCloudUrlVariable, is_web_address, &RuntimeConfig::cloud_url},
    {"publishableKey", kCloudKeyVariable, is_publishable_key, &RuntimeConfig::publishable_key},
    {"webAppUrl", kWebAppUrlVariable, is_web_address, &RuntimeConfig::web_app_url},
};

// The field's value from the environment, else from the file; a value that fails its check
// is logged (without the value: a key is not for the log) and the field stays unset.
std::string pick(const Field& field, const json& file, const EnvironmentFn& environment) {
  // The environment wins even when the file holds the field; the file is consulted only when the
  // lookup returns nothing.
  std::optional<std::string> value = environment(field.variable);
  std::string source = field.variable;
  if (!value) {
    auto found = file.find(field.file_key);
    // An explicit null in the file means unset, with no warning.
    if (found == file.end() || found->is_null()) return {};
    source = std::string(kRuntimeConfigFile) + " " + field.file_key;
    if (!found->is_string()) {
      warn(source + " is not text; it is ignored");
      return {};
    }
    value = found->get<std::string>();
  }
  if (!field.valid(*value)) {
    warn(source + " is not valid; it is ignored");
    return {};
  }
  return *value;
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool is_web_address(const std::string& text) {
  if (text.size() > kMaxAddressLength) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Refuses blanks, control bytes, DEL and every non-ASCII byte.
    if (byte <= 0x20 || byte >= 0x7f) return false;
  }
  const std::string lower = common::ascii_lower(text);
  std::string_view rest = lower;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return false;
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::string_view host =
      authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  return !host.empty() && host[0] != ':';
}

bool is_publishable_key(const std::string& text) {
  if (text.size() < kMinKeyLength || text.size() > kMaxKeyLength) return false;
  for (const char c : text) {
    if (!is_key_character(c)) return false;
  }
  return true;
}

RuntimeConfig read_runtime_config(const std::filesystem::path& folder, const EnvironmentFn& environment) {
  RuntimeConfig config;
  json file = json::object();
  // Anything read_file throws is logged and the file is treated as empty, so the environment is
  // still read.
  try {
    // An empty folder means there is no file to read.
    if (!folder.empty()) file = read_file(folder / kRuntimeConfigFile);
  } catch (const std::exception& e) {
    warn(std::string("the configuration file could not be read: ") + e.what());
  }
  for (const Field& field : kFields) config.*field.target = pick(field, file, environment);
  return config;
}

std::string runtime_config_script(const RuntimeConfig& config) {
  json fields = json::object();
  for (const Field& field : kFields) {
    const std::string& value = config.*field.target;
    // Unset fields are left out, so an empty config yields {}.
    if (!value.empty()) fields[field.file_key] = value;
  }
  // ASCII-only JSON with '<', '>' and '&' escaped as well: nothing in it can end the string,
  // the statement or an enclosing script element.
  std::string literal;
  for (const char c : fields.dump(-1, ' ', /*ensure_ascii=*/true)) {
    switch (c) {
      case '<':
        literal += "\\u003c";
        break;
      case '>':
        literal += "\\u003e";
        break;
      case '&':
        literal += "\\u0026";
        break;
      default:
        literal += c;
    }
  }
  // A frozen value, together with writable and configurable set to false, keeps page scripts from
  // replacing or altering the object.
  return "Object.defineProperty(window, '__KORVANI_CONFIG__', {value: Object.freeze(" + literal +
         "), enumerable: false, writable: false, configurable: false});";
}

}  // namespace korvani::app
