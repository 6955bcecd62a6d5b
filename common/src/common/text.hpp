#pragma once

#include <string>
#include <string_view>

namespace korvani::common {

// ASCII lower case, whatever the locale: for header names, schemes, host names and keywords,
// never for text meant for people.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace korvani::common
