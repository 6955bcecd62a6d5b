#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvani::updater {

// The release feed and installers are fetched over HTTPS. Plain HTTP is accepted
// only for loopback hosts (a feed served on the same machine, as in development).
// Returns the refusal reason, or nothing when the address may be fetched.
std::optional<std::string> refuse_url(std::string_view url);

}  // namespace korvani::updater
