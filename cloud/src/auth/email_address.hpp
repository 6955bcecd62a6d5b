#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvani::cloud::auth {

// The trimmed, lower-cased address when it is a plausible mailbox (local@domain.tld, ASCII,
// no blanks, quotes or angle brackets, at most 254 characters), else nothing. Refusing the
// unusual forms keeps addresses safe to place in mail headers.
std::optional<std::string> normalize_email(std::string_view text);

}  // namespace korvani::cloud::auth
