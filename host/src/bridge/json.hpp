#pragma once

#include <nlohmann/json.hpp>

namespace korvani {
// Rows keep their column order, so results use the insertion-ordered variant.
using json = nlohmann::ordered_json;
}  // namespace korvani
