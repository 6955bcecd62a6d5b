#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvani::updater {

// A semantic version: MAJOR.MINOR.PATCH with optional pre-release identifiers and
// build metadata. Build metadata does not take part in ordering.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;
  std::string build;

  // Precedence as semantic versioning defines it.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// Parses "1.0.7", "v1.2.0" or "2.0.0-rc.1+build.5". Throws UpdateError naming the
// text when it is not a semantic version.
Version parse_version(std::string_view text);

// True when `candidate` has higher precedence than `current`; both must parse.
bool is_newer(std::string_view candidate, std::string_view current);

}  // namespace korvani::updater
