/*
 * Resolves each per-user folder in three steps: a program-specific variable used as it is, then an
 * absolute XDG variable with the identifier appended, then HOME with a fixed suffix and the
 * identifier.
 */
#include "app/paths.hpp"

#include <cstdlib>
#include <stdexcept>

#include "app/identity.hpp"

namespace korvani::app {
namespace {

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both count as absent.
  return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path per_user(const char* override_var, const char* xdg_var, const char* home_suffix) {
  if (auto p = env_path(override_var); !p.empty()) return p;
  // A relative XDG value is ignored, and the lookup falls through to HOME.
  if (auto p = env_path(xdg_var); !p.empty() && p.is_absolute()) return p / kIdentifier;
  auto home = env_path("HOME");
  if (home.empty()) throw std::runtime_error("cannot find the home folder (HOME is not set)");
  return home / home_suffix / kIdentifier;
}

}  // namespace

std::filesystem::path config_dir() { return per_user("KORVANI_CONFIG_DIR", "XDG_CONFIG_HOME", ".config"); }

std::filesystem::path data_dir() { return per_user("KORVANI_DATA_DIR", "XDG_DATA_HOME", ".local/share"); }

}  // namespace korvani::app
