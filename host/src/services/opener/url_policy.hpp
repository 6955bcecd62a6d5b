#pragma once

#include <string_view>

namespace korvani::opener {

// True for addresses the system's default handler may open: http, https, mailto and tel.
bool is_allowed_url(std::string_view url);

}  // namespace korvani::opener
