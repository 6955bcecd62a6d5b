#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvani::updater {

// A verified installer ready to run: the program and its arguments.
struct InstallerLaunch {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

// Starts the installer. The service takes it as a setting so tests can capture the
// hand-off instead of running anything. Throws UpdateError when it cannot start.
using InstallerLauncher = std::function<void(const InstallerLaunch&)>;

// The argument that makes the installer show progress without asking anything.
inline constexpr const char* kPassiveArgument = "--passive";

// A safe file name for the installer: the last path segment of `url` restricted to
// letters, digits, '.', '-' and '_', or a name made from `version` when none is left.
std::string installer_file_name(std::string_view url, std::string_view version);

// Saves `bytes` (already verified) as the executable `dir`/`file_name`, replacing an
// older file of that name in one step. Returns the path. Throws UpdateError.
std::filesystem::path write_installer(std::span<const unsigned char> bytes, const std::filesystem::path& dir,
                                      const std::string& file_name);

// The default launcher: runs the program in a new session, detached from this
// process and without a shell, with standard input from /dev/null.
void spawn_detached(const InstallerLaunch& launch);

}  // namespace korvani::updater
