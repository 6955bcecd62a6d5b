#include "services/sql/connection_string.hpp"

#include <system_error>

#include "bridge/command_error.hpp"

namespace korvani::sql {
namespace {

using bridge::CommandError;

constexpr std::string_view kScheme = "sqlite";
constexpr std::string_view kMemory = ":memory:";

void check_stays_inside(const std::string& name) {
  if (name.empty()) throw CommandError("the database file name is empty");
  if (name.find('\0') != std::string::npos) {
    throw CommandError("the database file name must not contain a NUL character");
  }
  std::filesystem::path path(name);
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) {
    throw CommandError("the database file name must be relative to the configuration folder: " + name);
  }
  for (const auto& segment : path) {
    if (segment == "..") {
      throw CommandError("the database file name must stay inside the configuration folder: " + name);
    }
  }
}

std::filesystem::path find_config_dir(const std::function<std::filesystem::path()>& config_dir) {
  std::filesystem::path dir;
  try {
    dir = config_dir();
  } catch (const std::exception& e) {
    throw CommandError(std::string("could not find the configuration folder: ") + e.what());
  }
  if (dir.empty()) throw CommandError("could not find the configuration folder");
  std::error_code error;
  auto absolute = std::filesystem::absolute(dir, error);
  if (error) {
    throw CommandError("could not find the configuration folder " + dir.string() + ": " + error.message());
  }
  return absolute.lexically_normal();
}

void create_folder(const std::filesystem::path& dir, const char* what) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
    throw CommandError(std::string("could not create the ") + what + " " + dir.string() + ": " +
                       error.message());
}

}  // namespace

std::string database_file_name(std::string_view connection_string) {
  auto colon = connection_string.find(':');
  if (colon == std::string_view::npos) {
    throw CommandError("invalid connection string: " + std::string(connection_string));
  }
  auto scheme = connection_string.substr(0, colon);
  if (scheme != kScheme) {
    throw CommandError("unsupported database kind \"" + std::string(scheme) + "\" in connection string: " +
                       std::string(connection_string) + " (only sqlite: is supported)");
  }
  return std::string(connection_string.substr(colon + 1));
}

DatabaseLocation resolve_database(std::string_view connection_string,
                                  const std::function<std::filesystem::path()>& config_dir) {
  auto name = database_file_name(connection_string);
  if (name == kMemory) return {true, {}};
  check_stays_inside(name);
  auto dir = find_config_dir(config_dir);
  create_folder(dir, "configuration folder");
  auto file = dir / name;
  if (file.parent_path() != dir) create_folder(file.parent_path(), "database folder");
  return {false, file};
}

}  // namespace korvani::sql
