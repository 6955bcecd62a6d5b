#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/json.hpp"

namespace korvani::updater {

// Where one platform's installer lives and its minisign signature (Base64 of the
// whole .minisig file).
struct PlatformEntry {
  std::string url;
  std::string signature;
};

// The release feed's manifest:
// {"version", "notes", "pub_date", "platforms": {"<os>-<arch>": {"url", "signature"}}}.
struct Manifest {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  json raw;  // the manifest exactly as the feed sent it

  // The entry for `platform`; throws UpdateError when it is missing or lacks url or signature.
  PlatformEntry entry_for(std::string_view platform) const;
};

// Parses and checks a manifest: a semantic version, an RFC 3339 pub_date when
// present, and a platforms object. Throws UpdateError with the reason.
Manifest parse_manifest(std::string_view body);

}  // namespace korvani::updater
