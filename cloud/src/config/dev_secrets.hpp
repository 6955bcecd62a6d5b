#pragma once

#include <filesystem>
#include <string>

namespace korvani::cloud::config {

// Secrets of a development setup, kept in a file of their own so that restarts reuse them
// (sessions survive and the front end keeps its publishable key).
struct DevSecrets {
  std::string jwt_secret;
  std::string publishable_key;
};

// Random secrets: a 64-character JWT secret and a 46-character "sb_publishable_" key.
DevSecrets generate_dev_secrets();

// Reads {"jwt_secret": ..., "publishable_key": ...}; throws ConfigError when unreadable.
DevSecrets read_dev_secrets(const std::filesystem::path& file);

// Writes the file readable by its owner only, replacing it atomically.
void write_dev_secrets(const std::filesystem::path& file, const DevSecrets& secrets);

}  // namespace korvani::cloud::config
